#pragma once
// The desktop's message buses: the session bus and the system bus, each connected once per
// process, on one worker thread that nothing waits for.
//
// Qt D-Bus connects a bus on a thread of its own, and the thread that asked waits, without a
// time limit, until the bus has answered its greeting; any later connect, of either bus, waits
// behind it. A bus that takes the connection and never answers holds both threads for good. The
// thread that asks is this module's own: not the window's, nor one of Qt's thread pool (whose
// end the application object waits for). Nor does the process's end wait: Qt D-Bus's end, at
// exit(), waits for its own thread; while a connect is under way when the process ends through
// exit(), the process ends at that point instead, with its exit status and its output streams
// flushed, and skips what exit() would do after it (what was registered with exit() before the
// first instance of this class: the C library's and Qt's statics, and any wait registered
// earlier).
//
// Once connected, a bus is used from the application's thread: every call made on it is
// asynchronous, and nothing here ever waits for an answer. Qt D-Bus's thread also reads and
// writes every connection of the process: while a bus has not answered its greeting, what is
// sent on the other bus stays unsent, and answers stay unread, until it has.

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <vector>

namespace pelmora::platform {

class DesktopBus : public QObject {
  Q_OBJECT
 public:
  enum class Bus { Session, System };
  using Then = std::function<void(const QDBusConnection&)>;

  // The process's one instance, made at its first use and never destroyed. The application's
  // thread only.
  static DesktopBus& Instance();

  // Calls `then` on the application's thread with the bus: connected, or not connected where
  // the process has no such bus (or can start no thread to connect it on). Called at once when
  // that is known, else from the event loop once the bus has answered; never while the bus has
  // not. `then` may capture what it needs, guarded (a QPointer): it may run after its caller is
  // gone.
  void Connect(Bus bus, Then then);

 private:
  DesktopBus();
  // The worker thread's loop: connects the buses asked for, one after the other.
  void Work();
  // The worker's report: `connection` is the bus, connected or not.
  void Connected(Bus bus, const QDBusConnection& connection);

  struct Known {
    bool asked = false;  // being connected
    bool done = false;   // `connection` is the bus, connected or not, for good
    QDBusConnection connection{QString()};
    std::vector<Then> waiting;
  };
  Known buses_[2];
};

}  // namespace pelmora::platform

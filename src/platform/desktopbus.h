#pragma once
// The desktop's session bus, connected once per process, on one worker thread that nothing
// waits for. (The system bus, for the login manager alone, is reached without Qt D-Bus:
// platform/loginmanager.h.)
//
// Qt D-Bus connects a bus on a thread of its own, and the thread that asked waits, without a
// time limit, until the bus has answered its greeting; any later connect, of any bus, waits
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
// writes every connection of the process (the accessibility bridge's among them): while a bus
// has not answered its greeting, what is sent on any other stays unsent, and answers stay
// unread, until it has. That is why no other bus goes through Qt D-Bus.

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <vector>

namespace pelmora::platform {

class DesktopBus : public QObject {
  Q_OBJECT
 public:
  enum class Bus { Session };
  using Then = std::function<void(const QDBusConnection&)>;

  // The process's one instance, made at its first use and never destroyed. The application's
  // thread only.
  static DesktopBus& Instance();

  // Calls `then` on the application's thread with the bus: connected, or not connected where
  // the process has none (or can start no thread to connect it on). Called at once when
  // that is known, else from the event loop once the bus has answered; never while the bus has
  // not. `then` may capture what it needs, guarded (a QPointer): it may run after its caller is
  // gone.
  void Connect(Bus bus, Then then);

 private:
  DesktopBus();
  // The worker thread's loop: connects the bus when it is asked for.
  void Work();
  // The worker's report: `connection` is the bus, connected or not.
  void Connected(const QDBusConnection& connection);

  struct Known {
    bool asked = false;  // being connected
    bool done = false;   // `connection` is the bus, connected or not, for good
    QDBusConnection connection{QString()};
    std::vector<Then> waiting;
  };
  Known session_;
};

}  // namespace pelmora::platform

#pragma once
// The desktop's message buses: the session bus and the system bus, each connected once per
// process, on one worker thread that nothing waits for.
//
// Qt D-Bus connects a bus in the thread that first asks for it, and waits there, without a time
// limit, until the bus has answered its greeting; every later connect, of either bus, waits
// behind it. A bus that takes the connection and never answers would hold that thread for good:
// so the thread is this module's own, not the window's, nor Qt's thread pool (whose end the
// application object waits for). Nor does the process's end wait for it: Qt D-Bus, at the end
// of the process, waits for its own thread, which is the one held by the bus; while a connect
// is still under way when the process ends, the process ends at that point, with its exit
// status, and skips what the process's end would do after it (registered before the first
// instance of this class: C library and Qt statics; output streams are flushed first).
//
// Once connected, a bus is used from the application's thread: every call made on it is
// asynchronous, and nothing here ever waits for an answer.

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

#pragma once
// The login manager's inhibitor of sleep and idle (org.freedesktop.login1.Manager.Inhibit on
// the system bus), asked for over a connection of its own, made with libdbus on a thread of its
// own, and given up after a bounded time.
//
// Qt D-Bus serves every bus of the process from one thread: a system bus that takes the
// connection and never answers its greeting would hold that thread, and with it the session bus
// (the taskbar, notifications, the accessibility bridge) and the program's end, which waits for
// that thread when the accessibility bridge is torn down. This connection shares nothing with
// Qt D-Bus, and nothing waits for its thread.

#include <QObject>
#include <QString>
#include <functional>

namespace pelmora::platform {

// How long the system bus may take to answer the greeting, and the login manager its call.
inline constexpr int kLoginManagerGreetingMilliseconds = 5000;
inline constexpr int kLoginManagerCallMilliseconds = 10000;

// Asks the login manager for a "block" inhibitor of "sleep:idle" for `who` and `why`, and calls
// `then` once, on the application's thread, from its event loop: with the inhibitor's
// descriptor, which is then the caller's to close (the inhibitor ends when it is closed), or with
// -1 when there is no system bus, no login manager, a refusal, or no answer in time. When
// `context` is gone by then, `then` is not called and a descriptor granted is closed.
void AskLoginManager(const QString& who, const QString& why, QObject* context,
                     const std::function<void(int descriptor)>& then);

}  // namespace pelmora::platform

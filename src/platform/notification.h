#pragma once
// Telling the user something through the desktop's notifications: the call
// org.freedesktop.Notifications.Notify on the session bus, from the application "Pelmora" with
// its icon "pelmora" (the one scripts/install puts in place), shown for as long as the
// notification service decides.
//
// The application's thread only. Nothing here waits: the session bus is connected on
// DesktopBus's worker thread, and the call is sent without waiting for its answer. Where there
// is no session bus, or no notification service on it, nothing is shown and nothing is said.

#include <QString>

namespace pelmora::platform {

// Shows `summary` (one line) over `body` (lines apart by "\n"). Plain text.
void ShowDesktopNotification(const QString& summary, const QString& body);

}  // namespace pelmora::platform

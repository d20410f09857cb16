#pragma once
// The program's progress on its taskbar or dock entry, through the launcher API that KDE
// Plasma's task manager, Ubuntu's dock and Dash to Dock read: the signal
// com.canonical.Unity.LauncherEntry.Update on the session bus, for the application
// "application://pelmora.desktop" (the entry scripts/install puts in place), with the properties
// "progress" (0 to 1) and "progress-visible".
//
// The application's thread only. Nothing here waits: the session bus is connected on
// DesktopBus's worker thread, and a signal has no answer. While the bus is being connected only
// the latest change is kept, and it goes out once the bus is there; where there is no session
// bus nothing goes out. A change equal to the last one sent is not sent again; any other is sent
// at once (a message of a few dozen bytes), so keeping to a few changes a second is the caller's
// business.

namespace pelmora::platform {

// Shows `done` of the work as done on the entry: 0 to 1 (below 0, or not a number, is 0; above
// 1 is 1).
void ShowTaskbarProgress(double done);

// Takes the progress off the entry, as when the work has ended or stopped.
void ClearTaskbarProgress();

}  // namespace pelmora::platform

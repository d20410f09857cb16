// Program start: the login window, then the event loop until no window is left.

#include <QApplication>
#include <QMetaObject>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "checking/journal/journalrecovery.h"
#include "checking/journal/losstexts.h"
#include "checking/list/exportwait.h"

#include "login/loginwindow.h"
#include "platform/files.h"
#include "platform/programdir.h"
#include "platform/relay.h"
#include "platform/termination.h"
#include "platform/toolkittexts.h"
#include "platform/windows.h"

namespace pelmora::login {

int StartProgram(int argc, char** argv) {
  // A request to terminate (at logout, say) ends the program once the exports that are writing
  // have written their files.
  platform::FinishBeforeTermination(checking::WaitForExports);
  QApplication app(argc, argv);
  platform::UseChineseToolkitTexts(app);
  // The profile, the result files, the journals and the folders they are brought back into:
  // beside the program, or in ~/Pelmora when the program's folder is not the user's.
  const platform::NativePath directory = platform::UserFolder();
  // The boxes name the files with their folder where it is not the program's.
  const std::string shown =
      directory == platform::ProgramDirectory() ? std::string() : directory.ToGbk() + "/";
  auto* window = new LoginWindow(service::ServiceEndpoint::Default(), directory, shown);
  window->show();
  // Runs that no save marked done are brought back into folders in that folder, on a thread of
  // their own (a million numbers to write, on whatever disk), and told in one box once the
  // window is on screen; the newest run cut short with rows left is held for the question after
  // the login. The files are those the folder holds now: the journals this copy makes are not
  // touched. The program's end waits for it.
  QMetaObject::invokeMethod(
      window,
      [window, directory, shown] {
        checking::StartWaitedFor(
            "pelmora-recover", [relay = platform::Relay::To(window), window, directory, shown,
                                entries = platform::DirectoryEntries(directory)]() mutable {
              auto recovery = std::make_shared<checking::JournalRecovery>(
                  checking::RecoverJournals(directory, std::move(entries)));
              relay->Post([window, recovery, shown] {
                // A run kept for going on is asked about after the login.
                window->SetResumableRun(std::move(recovery->resumable));
                const std::string text = checking::RecoveryText(*recovery, shown);
                if (!text.empty()) platform::OpenMessageBox(window, checking::kNoticeTitle, text);
              });
            });
      },
      Qt::QueuedConnection);
  // The window is on screen and painted while the channels connect: the session opens as the
  // first thing the event loop does after that.
  QMetaObject::invokeMethod(window, &LoginWindow::OpenSession, Qt::QueuedConnection);
  const int code = app.exec();
  // Every window is gone by now and the leave message is on the wire; exports still writing
  // finish before the process ends (on the way out below, or in the application object's end).
  // When the display goes away first, Qt ends the process itself: on X11 through exit(), which
  // waits for the exports too (StartExport), on Wayland through _exit(), which runs nothing more.
  // Qt's Wayland platform can wait for good while it disconnects: a read the main thread
  // prepared for the event reader thread stays pending when that thread stops, the frame event
  // reader then waits on it for good, and the main thread waits for that reader to stop. On
  // Wayland the process ends here, and the system closes the connection.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    checking::WaitForExports();
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace pelmora::login

int main(int argc, char** argv) { return pelmora::login::StartProgram(argc, argv); }

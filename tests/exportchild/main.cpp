// The export tests' child process, linked with the program's own libraries.
//
//   pelmora-export-child close DIR ROWS
//     The end of the program: a shown QueryWindow for the program directory DIR whose list holds
//     ROWS answered rows (lists.h: width 11, variant 0). "保存查询结果" is clicked and the window
//     closed at once; the process then ends as the program does, through the end of the event
//     loop with the last window. When the loop ends it prints "saved N", N being how many of
//     the seven result files exist at that moment.
//   pelmora-export-child term DIR ROWS
//     A request to terminate during an export: the program's own handling of the signal, then
//     an export into DIR of list variant 1 with ROWS rows (width 11), started as "保存查询结果"
//     starts it: from the running event loop, as a click comes. Prints "exporting" once it has
//     started, then goes on with its event loop until a signal ends the process.
//   pelmora-export-child nothread DIR ROWS
//     An export that gets no thread: an export into DIR of list variant 1 with ROWS rows (width
//     11), started as "保存查询结果" starts it while the process can start no thread (prints
//     "no thread" when a thread then really could not be started); the process then ends as the
//     program does, through the destruction of its application object.
//   pelmora-export-child repeat DIR ROWS WIDTH
//     Exports list variant 1 and list variant 0 into DIR in turn, again and again, until it is
//     killed. Prints "exporting" before the first export.

#include "checking/list/export.h"
#include "checking/list/exportwait.h"
#include "checking/list/numberlist.h"
#include "checking/window/querywindow.h"
#include "exportchild/lists.h"
#include "platform/nativepath.h"
#include "platform/termination.h"
#include "support/no_new_threads.h"

#include <QApplication>
#include <QTimer>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace pelmora;

namespace {

int CloseRightAfterSaving(int argc, char** argv, const platform::NativePath& dir, int rows) {
  QApplication app(argc, argv);
  auto* window = new checking::QueryWindow(checking::QuerySession{}, dir);
  testing::FillList(window->numberList(), rows, 11, 0);
  window->show();
  // Connected before the export starts, so it runs before anything the export connects.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&dir] {
    int present = 0;
    for (std::size_t k = 0; k < checking::kResultFileCount; ++k)
      if (::access(checking::ResultFilePath(dir, k).bytes().c_str(), F_OK) == 0) ++present;
    std::printf("saved %d\n", present);
    std::fflush(stdout);
  });
  QTimer::singleShot(0, window, [window] {
    window->按钮2->click();
    window->close();
  });
  return app.exec();
}

int TerminateWhileExporting(int argc, char** argv, const platform::NativePath& dir, int rows) {
  platform::FinishBeforeTermination(checking::WaitForExports);
  QApplication app(argc, argv);
  checking::NumberList list;
  testing::FillList(list, rows, 11, 1);
  // The program's window thread has waited in its event loop long before a save: so does this
  // one before the export starts. (ThreadSanitizer sets up a thread's signal state the first
  // time the thread waits, and a signal that comes in that very moment is lost, which a signal
  // sent at the first wait of this thread would otherwise hit now and then.)
  QTimer::singleShot(0, &app, [&list, &dir] {
    checking::StartExport(list, dir);
    std::printf("exporting\n");
    std::fflush(stdout);
  });
  return app.exec();
}

int ExportWithoutThreads(int argc, char** argv, const platform::NativePath& dir, int rows) {
  QApplication app(argc, argv);
  checking::NumberList list;
  testing::FillList(list, rows, 11, 1);
  const testing::NoNewThreads none;
  if (!testing::NoNewThreads::CanStartThread()) std::printf("no thread\n");
  std::fflush(stdout);
  checking::StartExport(list, dir);
  return 0;
}

[[noreturn]] void RepeatUntilKilled(const platform::NativePath& dir, int rows, int width) {
  checking::NumberList lists[2];
  for (int variant = 0; variant < 2; ++variant)
    testing::FillList(lists[variant], rows, width, variant);
  std::printf("exporting\n");
  std::fflush(stdout);
  for (int i = 1;; i ^= 1) checking::ExportResults(lists[i], dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "close") == 0)
    return CloseRightAfterSaving(argc, argv, platform::NativePath::FromBytes(argv[2]),
                                 std::atoi(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "term") == 0)
    return TerminateWhileExporting(argc, argv, platform::NativePath::FromBytes(argv[2]),
                                   std::atoi(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "nothread") == 0)
    return ExportWithoutThreads(argc, argv, platform::NativePath::FromBytes(argv[2]),
                                std::atoi(argv[3]));
  if (argc == 5 && std::strcmp(argv[1], "repeat") == 0)
    RepeatUntilKilled(platform::NativePath::FromBytes(argv[2]), std::atoi(argv[3]),
                      std::atoi(argv[4]));
  std::fprintf(
      stderr,
      "usage: pelmora-export-child close DIR ROWS | term DIR ROWS | nothread DIR ROWS | repeat DIR "
      "ROWS WIDTH\n");
  return 2;
}

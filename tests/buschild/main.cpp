// The D-Bus tests' child process: a program that uses the desktop's buses as the program does,
// in a process of its own, since a process reads the buses' addresses once, at its first
// connection.
//
//   pelmora-bus-child
//     Uses every bus the program uses: keeps the computer awake (a SleepInhibitor with one
//     hold), shows progress on the taskbar and a notification; prints "asked".
//   pelmora-bus-child progress DONE...
//     Shows each DONE (0 to 1) on the taskbar in turn, at once, before the bus can have been
//     connected; prints "asked".
//
// Then it runs its event loop until its standard input has something to read or is closed,
// prints "ended" and ends as the program does: through the end of the event loop and the
// return from main, with exit status 0.

#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/inhibit.h"
#include "platform/notification.h"
#include "platform/taskbar.h"

using namespace pelmora;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::unique_ptr<platform::SleepInhibitor> inhibitor;
  std::unique_ptr<platform::SleepInhibitor::Hold> hold;
  if (argc >= 2 && std::strcmp(argv[1], "progress") == 0) {
    for (int i = 2; i < argc; ++i) platform::ShowTaskbarProgress(std::atof(argv[i]));
  } else {
    inhibitor = std::make_unique<platform::SleepInhibitor>(QStringLiteral("Pelmora"),
                                                           QStringLiteral("test"));
    hold = std::make_unique<platform::SleepInhibitor::Hold>(inhibitor.get());
    platform::ShowTaskbarProgress(0.5);
    platform::ShowDesktopNotification(QStringLiteral("summary"), QStringLiteral("body"));
  }
  std::printf("asked\n");
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  const int status = app.exec();
  std::printf("ended\n");
  std::fflush(stdout);
  return status;
}

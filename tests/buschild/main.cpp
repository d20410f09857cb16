// The D-Bus tests' child process: a program that uses the desktop's buses as the program does,
// in a process of its own, since a process reads the buses' addresses once, at its first
// connection.
//
//   pelmora-bus-child
//     Keeps the computer awake (a SleepInhibitor with one hold), prints "asked", and runs its
//     event loop until its standard input has something to read or is closed. It then prints
//     "ended" and ends as the program does: through the end of the event loop and the return
//     from main, with exit status 0.

#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "platform/inhibit.h"

using namespace pelmora;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  platform::SleepInhibitor inhibitor(QStringLiteral("Pelmora"), QStringLiteral("test"));
  const platform::SleepInhibitor::Hold hold(&inhibitor);
  std::printf("asked\n");
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  const int status = app.exec();
  std::printf("ended\n");
  std::fflush(stdout);
  return status;
}

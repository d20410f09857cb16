/*
 * Turns SIGTERM and SIGINT into a quit of the Qt event loop, and SIGUSR1 into a call of the
 * caller's function, on Unix. The handler writes one byte into a socket pair; a notifier on the
 * other end reads it inside the event loop and acts.
 */
#include "signals.h"

#include <QCoreApplication>
#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#endif

namespace pelmora::sim {
#ifdef Q_OS_UNIX
namespace {
int pipeEnds[2] = {-1, -1};

void OnSignal(int signal) {
  // Byte 2 marks SIGUSR1 and 1 a termination signal; write is async-signal-safe, which Qt calls
  // are not.
  const char byte = signal == SIGUSR1 ? 2 : 1;
  [[maybe_unused]] const ssize_t n = ::write(pipeEnds[0], &byte, 1);
}
}  // namespace

void QuitOnTerminationSignals(std::function<void()> onUser1) {
  // If the pair cannot be made, no handler is installed and the signals keep their default action.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pipeEnds) != 0) return;
  const bool topUps = static_cast<bool>(onUser1);
  auto* notifier =
      new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onUser1 = std::move(onUser1)] {
    char byte = 0;
    if (::read(pipeEnds[1], &byte, 1) != 1) return;
    if (byte == 2) {
      if (onUser1) onUser1();
      return;
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  // Without a callback, SIGUSR1 keeps its default action.
  if (topUps) ::sigaction(SIGUSR1, &action, nullptr);
}
#else
// Elsewhere the process simply ends on the signal.
void QuitOnTerminationSignals(std::function<void()>) {}
#endif

}  // namespace pelmora::sim

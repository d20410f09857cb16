#include "platform/termination.h"

#include "platform/threads.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include <initializer_list>
#include <utility>

namespace pelmora::platform {
namespace {

// The signal handler only writes the signal's number into this pipe; the thread that waits on
// its other end does the rest.
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int signal) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  if (::write(signalPipe[1], &byte, 1) < 0) {
    // The pipe is full only when signals came faster than the thread reads them; the first
    // one is being handled.
  }
  errno = savedErrno;
}

}  // namespace

void FinishBeforeTermination(std::function<void()> finish) {
  if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC) != 0) return;
  const bool started = StartThread("pelmora-signals", [finish = std::move(finish)] {
    unsigned char signal = 0;
    for (;;) {
      // Waits in poll() and reads only what is there: a signal the system gives to this very
      // thread while it waits is then handled at once also under ThreadSanitizer, which calls
      // a handler at once only in a call it knows to block (poll, not read) and otherwise
      // holds the signal until the thread's next call into the C library (here: never).
      pollfd ready{signalPipe[0], POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      const ssize_t n = ::read(signalPipe[0], &signal, 1);
      if (n == 1) break;
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    finish();
    // The handler was reset to the default action when the signal came (SA_RESETHAND); the
    // signal is not blocked on this thread, so raising it here ends the process as it would
    // have ended without the handler.
    ::raise(signal);
    ::_exit(128 + signal);
  });
  if (!started) {
    // Without a thread to wait for them, the signals keep their default action.
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // A signal ignored from the start stays ignored: `nohup` starts the program so that the
    // terminal's closing (SIGHUP) passes it by, a shell its background jobs so that ^C (SIGINT)
    // does.
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_IGN)
      continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace pelmora::platform

// The end of the process on a request to terminate: the function given runs first, on a thread
// of its own, and the signal then ends the process; where no thread can be started, the signal
// ends the process as it would without the call. Each case in a process of its own (a death
// test), since the handling is for the whole process and for good.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstdio>
#include <string>

#include "platform/termination.h"
#include "support/no_new_threads.h"
#include "support/threadnamed.h"

using pelmora::platform::FinishBeforeTermination;
using pelmora::testing::NoNewThreads;

namespace {

void Say(const char* what) {
  std::fputs(what, stderr);
  std::fflush(stderr);
}

[[noreturn]] void TerminateAndWait() {
  ::raise(SIGTERM);
  for (;;) ::pause();
}

struct TerminationCase {
  const char* label;
  void (*set)();
  // What the process writes to its error output before the signal ends it.
  const char* said;
};

void PrintTo(const TerminationCase& c, std::ostream* out) { *out << c.label; }

// The process has threads by the time the signal comes: each death test starts afresh.
template <class Case>
class DeathTestWithThreads : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

using Termination = DeathTestWithThreads<TerminationCase>;

TEST_P(Termination, TheSignalEndsTheProcessOnceWhatWasGivenHasRun) {
  EXPECT_EXIT(
      {
        GetParam().set();
        TerminateAndWait();
      },
      ::testing::KilledBySignal(SIGTERM), std::string("^") + GetParam().said + "$");
}

INSTANTIATE_TEST_SUITE_P(
    Threads, Termination,
    ::testing::Values(TerminationCase{"WithAThread",
                                      [] { FinishBeforeTermination([] { Say("finished\n"); }); },
                                      "finished\n"},
                      // Without a thread the signal is left as it was: it ends the process at once.
                      TerminationCase{"WithoutAThread",
                                      [] {
                                        const NoNewThreads none;
                                        FinishBeforeTermination([] { Say("finished\n"); });
                                      },
                                      ""},
                      // A call that could start no thread leaves the next one to do what it asks.
                      TerminationCase{"WithoutAThreadThenWithOne",
                                      [] {
                                        {
                                          const NoNewThreads none;
                                          FinishBeforeTermination([] { Say("first\n"); });
                                        }
                                        FinishBeforeTermination([] { Say("second\n"); });
                                      },
                                      "second\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// The id of this process's thread named `name`, once there is one.
pid_t ThreadNamed(const char* name) {
  for (;;) {
    if (const pid_t id = pelmora::testing::ThreadNamed(::getpid(), name)) return id;
    ::usleep(1000);
  }
}

// The system gives a signal sent to the process to any thread that does not block it: also to
// the thread that waits for it, or to the window's thread in the middle of its work. Each must
// end the process the same way. (raise() is no such case: a thread that signals itself is seen
// to do so, also by ThreadSanitizer, which then runs the handler at once.)
struct SignalTaker {
  const char* label;
  const char* threadName;  // nullptr: the process's first thread
};

void PrintTo(const SignalTaker& c, std::ostream* out) { *out << c.label; }

using SignalTakenBy = DeathTestWithThreads<SignalTaker>;

TEST_P(SignalTakenBy, TheSignalEndsTheProcessOnceWhatWasGivenHasRun) {
  EXPECT_EXIT(
      {
        // A signal that is never handled leaves the process waiting for good: it ends by the
        // alarm instead, and the test says so.
        ::alarm(60);
        FinishBeforeTermination([] { Say("finished\n"); });
        const pid_t taker = GetParam().threadName ? ThreadNamed(GetParam().threadName) : ::getpid();
        ::syscall(SYS_tgkill, ::getpid(), taker, SIGTERM);
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGTERM), "^finished\n$");
}

INSTANTIATE_TEST_SUITE_P(Threads, SignalTakenBy,
                         ::testing::Values(SignalTaker{"TheFirstThread", nullptr},
                                           SignalTaker{"TheWaitingThread", "pelmora-signals"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

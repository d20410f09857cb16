// The end of the process on a request to terminate: the function given runs first, on a thread
// of its own, and the signal then ends the process; where no thread can be started, the signal
// ends the process as it would without the call. Each case in a process of its own (a death
// test), since the handling is for the whole process and for good.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <cstdio>
#include <string>

#include "platform/termination.h"
#include "support/no_new_threads.h"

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

class Termination : public ::testing::TestWithParam<TerminationCase> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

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

}  // namespace

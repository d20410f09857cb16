// Worker threads: a copy of the routine runs on a thread of its own, named; where the system
// can start no thread, nothing runs and the copy is let go.

#include <gtest/gtest.h>

#include "platform/threads.h"
#include "support/no_new_threads.h"

#include <pthread.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

using pelmora::platform::StartThread;
using pelmora::testing::NoNewThreads;

namespace {

struct NameCase {
  const char* label;
  const char* given;
  const char* shown;  // as ps and top show it: at most 15 bytes
};

class StartThreadNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(StartThreadNames, RunsACopyOfTheRoutineOnANamedThreadOfItsOwn) {
  std::promise<std::pair<std::thread::id, std::string>> ran;
  auto result = ran.get_future();
  ASSERT_TRUE(StartThread(GetParam().given, [&ran] {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    ran.set_value({std::this_thread::get_id(), name});
  }));
  const auto [thread, name] = result.get();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(name, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Names, StartThreadNames,
                         ::testing::Values(NameCase{"Short", "pelmora-export", "pelmora-export"},
                                           NameCase{"Long", "a-name-longer-than-fifteen",
                                                    "a-name-longer-t"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(StartThread, ReportsAThreadThatCannotBeStartedAndRunsNothing) {
  auto held = std::make_shared<int>(0);
  bool ran = false;
  {
    const NoNewThreads none;
    ASSERT_FALSE(NoNewThreads::CanStartThread());
    EXPECT_FALSE(StartThread("pelmora-export", [held, &ran] { ran = true; }));
  }
  EXPECT_FALSE(ran);
  // The copy the thread would have run is gone with it.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_TRUE(NoNewThreads::CanStartThread());
}

}  // namespace

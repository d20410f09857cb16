#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "platform/wait.h"
#include "service/channels.h"
#include "service/reconnect.h"
#include "support/loopback_server.h"

using namespace pelmora::service;
using pelmora::testing::LoopbackEndpoint;
using pelmora::testing::Spin;
using pelmora::testing::SpinUntil;

namespace {

// One step of a schedule on the test's clock, and what it must say.
struct Step {
  enum Kind { Down, Up, Read, GaveUp, Connect } kind;
  std::int64_t at = 0;      // the clock (Down, Up, Connect)
  std::int64_t expect = 0;  // Down: the next try; Connect: its give-up; GaveUp: 1 when dead
};
Step DownAt(std::int64_t at, std::int64_t tryAt) { return {Step::Down, at, tryAt}; }
Step UpAt(std::int64_t at) { return {Step::Up, at, 0}; }
Step BytesRead() { return {Step::Read, 0, 0}; }
Step GiveUp(bool dead) { return {Step::GaveUp, 0, dead ? 1 : 0}; }
Step ConnectAt(std::int64_t at, std::int64_t givenUpAt) { return {Step::Connect, at, givenUpAt}; }

struct ScheduleCase {
  const char* what;
  std::vector<double> random;  // what the random source gives, in turn
  std::vector<Step> steps;
};
void PrintTo(const ScheduleCase& c, std::ostream* out) { *out << c.what; }

class ReconnectScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ReconnectScheduleTest, WaitsAsTheTableSays) {
  std::deque<double> random(GetParam().random.begin(), GetParam().random.end());
  int randomAsked = 0;
  ReconnectSchedule schedule([&] {
    ++randomAsked;
    if (random.empty()) return 0.5;
    const double r = random.front();
    random.pop_front();
    return r;
  });
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& step = GetParam().steps[i];
    switch (step.kind) {
      case Step::Down:
        EXPECT_EQ(schedule.Down(step.at), step.expect);
        break;
      case Step::Up:
        schedule.Up(step.at);
        break;
      case Step::Read:
        schedule.Read();
        break;
      case Step::GaveUp:
        EXPECT_EQ(schedule.GaveUp(), step.expect == 1);
        break;
      case Step::Connect:
        EXPECT_EQ(schedule.Connecting(step.at), step.expect);
        break;
    }
  }
  // The spread is drawn for the waits at the cap alone.
  EXPECT_EQ(randomAsked, int(GetParam().random.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReconnectScheduleTest,
    ::testing::Values(
        // Refused every time: 1 s after each failed try, then 2, 4, ... 32, then the cap, spread
        // by the random source (0.5: none; 0: 20 % less; 1: 20 % more).
        ScheduleCase{"DoublingToTheCapThenSpread",
                     {0.5, 0.0, 1.0, 0.25},
                     {DownAt(0, 1000), DownAt(1000, 3000), DownAt(3000, 7000), DownAt(7000, 15000),
                      DownAt(15000, 31000), DownAt(31000, 63000), DownAt(63000, 123000),
                      DownAt(123000, 171000), DownAt(171000, 243000), DownAt(243000, 297000)}},
        // A connection that carried an answer: the waits start from 1 s again.
        ScheduleCase{"ResetByAnAnswer",
                     {},
                     {DownAt(0, 1000), DownAt(1000, 3000), DownAt(3000, 7000), UpAt(7000),
                      BytesRead(), DownAt(7500, 8500), DownAt(8500, 10500)}},
        // One that stayed up 60 s (no answer: a run paused, say) too; 59.999 s is not enough.
        ScheduleCase{"ResetAfterAMinuteUp",
                     {},
                     {DownAt(0, 1000), DownAt(1000, 3000), UpAt(3000), DownAt(62999, 66999),
                      UpAt(66999), DownAt(126999, 127999)}},
        // A service that accepts and closes at once: no reset, a try a minute in the end.
        ScheduleCase{"AcceptedAndClosedAtOnce",
                     {0.5, 0.5},
                     {DownAt(0, 1000), UpAt(1000), DownAt(1000, 3000), UpAt(3000),
                      DownAt(3000, 7000), UpAt(7000), DownAt(7000, 15000), UpAt(15000),
                      DownAt(15000, 31000), UpAt(31000), DownAt(31000, 63000), UpAt(63000),
                      DownAt(63000, 123000), UpAt(123000), DownAt(123000, 183000)}},
        // A connect that never ends is given up after 10 s; the next try waits from then.
        ScheduleCase{"AConnectThatNeverEnds",
                     {},
                     {DownAt(0, 1000), ConnectAt(1000, 11000), DownAt(11000, 13000),
                      ConnectAt(13000, 23000), DownAt(23000, 27000)}},
        // Three give-ups in a row with no byte read: dead. A byte read starts the count again.
        ScheduleCase{"DeadAfterThreeSilentGiveUps",
                     {},
                     {GiveUp(false), UpAt(0), GiveUp(false), GiveUp(false), BytesRead(),
                      GiveUp(false), GiveUp(false), GiveUp(true), DownAt(60000, 61000), UpAt(61000),
                      GiveUp(false), GiveUp(false), GiveUp(true)}}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) {
      return std::string(info.param.what);
    });

}  // namespace

// Against a real socket: the service closes the channel and is down a while; the channel is
// connected again by itself once the service listens again, without waiting in the caller, and
// carries requests again. Three silent give-ups drop a connection that shows nothing and make
// it again.
TEST(Reconnector, ConnectsAgainAfterACloseAndAfterThreeSilentGiveUps) {
  const pelmora::platform::ScopedWaitScale fast(0.1);
  LoopbackEndpoint server;
  ReplyRouter router;
  CommandChannel channel(router, nullptr);
  ASSERT_TRUE(channel.Connect("127.0.0.1", server.port()));
  Reconnector link(channel, "127.0.0.1", server.port(), nullptr);
  link.Started(true);
  int reconnected = 0;
  QObject::connect(&link, &Reconnector::Reconnected, [&] { ++reconnected; });
  ASSERT_TRUE(SpinUntil([&] { return server.clientConnected(); }));

  server.StopListening();
  server.CloseClient();
  ASSERT_TRUE(SpinUntil([&] { return !channel.IsConnected(); }));
  EXPECT_TRUE(link.down());
  Spin(500);  // tries at 0.1 and 0.3 s, refused
  EXPECT_EQ(server.connections(), 1);
  EXPECT_FALSE(channel.Send("x"));
  QElapsedTimer clock;
  clock.start();
  server.ListenAgain();
  // The next try, 0.7 s after the close.
  ASSERT_TRUE(SpinUntil([&] { return channel.IsConnected(); }));
  EXPECT_LT(clock.elapsed(), 700);
  EXPECT_EQ(reconnected, 1);
  EXPECT_FALSE(link.down());
  EXPECT_TRUE(channel.Send("abc"));
  ASSERT_TRUE(server.WaitForBytes(3));
  EXPECT_EQ(server.received(), "abc");

  // Silent: three give-ups drop the connection, and a new one comes 0.1 s later.
  link.QueryGivenUp();
  link.QueryGivenUp();
  EXPECT_TRUE(channel.IsConnected());
  link.QueryGivenUp();
  EXPECT_FALSE(channel.IsConnected());
  ASSERT_TRUE(SpinUntil([&] { return server.connections() == 3 && channel.IsConnected(); }));
  EXPECT_EQ(reconnected, 2);
}

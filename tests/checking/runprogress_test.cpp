// RunProgress: the running counts of a run against a table of query ends and late fills, the
// time left at the recent pace, and its texts byte for byte (GBK).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "checking/run/queryrun.h"
#include "checking/run/runprogress.h"
#include "support/statuswords.h"

using pelmora::checking::kQueryGapMilliseconds;
using pelmora::checking::RunProgress;
using pelmora::testing::kStatusWords;

namespace {

const std::string kEmpty = kStatusWords[0];                              // 空号
const std::string kReal = kStatusWords[1];                               // 实号
const std::string kStopped = kStatusWords[2];                            // 停机
const std::string kNone = kStatusWords[3];                               // 库无
const std::string kSilent = kStatusWords[4];                             // 沉默号
const std::string kRisky = kStatusWords[5];                              // 风险号
const std::string kJsonFailed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败

// One thing that happens to a row of the run: its query ends (answered, refused or given up)
// with `status` in its row, or its status cell is written.
struct Event {
  enum Kind { End, Fill } kind;
  int row;
  std::string status;
};
Event End(int row, const std::string& status = "") { return {Event::End, row, status}; }
Event Fill(int row, const std::string& status) { return {Event::Fill, row, status}; }

struct CountCase {
  const char* what;
  int rows;
  std::vector<Event> events;
  int done;
  RunProgress::Counts counts;  // 空号 实号 停机 库无 沉默号 风险号 无结果
};
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.what; }

class RunProgressCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(RunProgressCounts, CountEachEndedRowUnderWhatItShows) {
  RunProgress progress;
  progress.Started(GetParam().rows, kQueryGapMilliseconds);
  std::int64_t now = 0;
  for (const Event& e : GetParam().events) {
    if (e.kind == Event::End)
      progress.QueryEnded(e.row, e.status, now += 800);
    else
      progress.RowFilled(e.row, e.status);
  }
  EXPECT_EQ(progress.rows(), GetParam().rows);
  EXPECT_EQ(progress.done(), GetParam().done);
  EXPECT_EQ(progress.counts(), GetParam().counts);
  int sum = 0;
  for (int n : progress.counts()) sum += n;
  EXPECT_EQ(sum, progress.done());
  EXPECT_EQ(progress.state(), RunProgress::State::Running);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunProgressCounts,
    ::testing::Values(
        CountCase{"AnswersUnderTheirWords",
                  10,
                  {End(0, kEmpty), End(1, kReal), End(2, kEmpty), End(3, kRisky), End(4, kSilent),
                   End(5, kNone), End(6, kStopped)},
                  7,
                  {2, 1, 1, 1, 1, 1, 0}},
        CountCase{"RefusedGivenUpAndUnreadableWithoutResult",
                  4,
                  {End(0), End(1, kJsonFailed), End(2, kReal), End(3, "5")},
                  4,
                  {0, 1, 0, 0, 0, 0, 3}},
        // A successful answer writes its row just before its query ends: counted once, at the
        // end, under the word the row shows then.
        CountCase{"FillThenEndCountsOnce",
                  3,
                  {Fill(0, kNone), End(0, kNone), Fill(1, kReal), End(1, kReal)},
                  2,
                  {0, 1, 0, 1, 0, 0, 0}},
        // An answer later than the give-up fills the row of the query that ended without one.
        CountCase{"LateFillMovesARowFromNoResult",
                  3,
                  {End(0), End(1, kEmpty), Fill(0, kStopped), End(2)},
                  3,
                  {1, 0, 1, 0, 0, 0, 1}},
        CountCase{"LateFillOverAnEarlierWord",
                  2,
                  {End(0, kEmpty), Fill(0, kRisky), Fill(0, kSilent)},
                  1,
                  {0, 0, 0, 0, 1, 0, 0}},
        CountCase{"RefusedRowKeepsTheWordOfAnEarlierRun",
                  2,
                  {End(0, kSilent), End(1)},
                  2,
                  {0, 0, 0, 0, 1, 0, 1}},
        CountCase{"ARowThatEndsAgainCountsOnce",
                  3,
                  {End(0, kReal), End(0, kReal), End(1), End(1)},
                  2,
                  {0, 1, 0, 0, 0, 0, 1}},
        CountCase{"FillOfARowNotEndedWaitsForItsEnd",
                  3,
                  {Fill(2, kEmpty), End(0, kReal)},
                  1,
                  {0, 1, 0, 0, 0, 0, 0}},
        CountCase{"RowsOutsideTheRunChangeNothing",
                  2,
                  {End(-1, kReal), End(2, kReal), End(0, kEmpty), Fill(-1, kReal), Fill(2, kReal)},
                  1,
                  {1, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.what); });

// A second click starts its own run: the counts start over; once it is over, the first run is
// counted again where it had got to.
TEST(RunProgress, ASecondRunCountsItsOwnRows) {
  RunProgress progress;
  progress.Started(3, kQueryGapMilliseconds);
  progress.QueryEnded(0, kEmpty, 800);
  progress.QueryEnded(1, "", 1600);
  progress.Started(5, kQueryGapMilliseconds);
  EXPECT_EQ(progress.rows(), 5);
  EXPECT_EQ(progress.done(), 0);
  EXPECT_EQ(progress.counts(), RunProgress::Counts{});
  EXPECT_EQ(progress.MillisecondsLeft(), std::nullopt);
  progress.QueryEnded(0, kEmpty, 2800);
  EXPECT_EQ(progress.done(), 1);
  EXPECT_EQ(progress.counts(), (RunProgress::Counts{1, 0, 0, 0, 0, 0, 0}));

  // The second run is over and the first goes on with its third row: its first two count as
  // what they show now, and the pace goes on.
  const std::string shows[] = {kEmpty, "junk"};
  progress.Resumed(3, 2, [&](int row) { return shows[row]; });
  EXPECT_EQ(progress.state(), RunProgress::State::Running);
  EXPECT_EQ(progress.rows(), 3);
  EXPECT_EQ(progress.done(), 2);
  EXPECT_EQ(progress.counts(), (RunProgress::Counts{1, 0, 0, 0, 0, 0, 1}));
  progress.QueryEnded(1, kEmpty, 3600);  // the second run's last answer, after all
  EXPECT_EQ(progress.done(), 2);
  EXPECT_EQ(progress.MillisecondsLeft(), 800);
  progress.QueryEnded(2, kEmpty, 4400);
  EXPECT_EQ(progress.done(), 3);
  EXPECT_EQ(progress.counts(), (RunProgress::Counts{2, 0, 0, 0, 0, 0, 1}));
}

// A run ends finished, once; while it waits (for the connection, or paused for points) it is
// still under way, the state line says what it waits for, and the time left counts afresh once
// it goes on: the wait says nothing of the pace.
TEST(RunProgress, EndsFinishedAndSaysWhatARunWaitsFor) {
  RunProgress progress;
  progress.Ended();
  EXPECT_EQ(progress.state(), RunProgress::State::NotStarted);
  progress.Waiting(RunProgress::Wait::Connection);
  EXPECT_EQ(progress.waiting(), RunProgress::Wait::None);  // no run to wait
  const std::string reconnecting =
      "\xC1\xAC\xBD\xD3\xD2\xD1\xB6\xCF\xBF\xAA\xA3\xAC"
      "\xD5\xFD\xD4\xDA\xD6\xD8\xD0\xC2\xC1\xAC\xBD\xD3\xA1\xAD";
  const std::string paused =
      "\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3\xA3\xAC"
      "\xB2\xE9\xD1\xAF\xD2\xD1\xD4\xDD\xCD\xA3";
  const std::string counting = "\xCA\xA3\xD3\xE0\xCA\xB1\xBC\xE4\xBC\xC6\xCB\xE3\xD6\xD0";
  for (const auto wait : {RunProgress::Wait::Connection, RunProgress::Wait::Points}) {
    SCOPED_TRACE(static_cast<int>(wait));
    progress.Started(10, kQueryGapMilliseconds);
    for (int row = 0; row < 3; ++row) progress.QueryEnded(row, kEmpty, 800 * (row + 1));
    ASSERT_NE(progress.StateText(), counting);  // the pace is known
    progress.Waiting(wait);
    EXPECT_EQ(progress.state(), RunProgress::State::Running);
    EXPECT_EQ(progress.StateText(), wait == RunProgress::Wait::Connection ? reconnecting : paused);
    EXPECT_EQ(progress.DoneText(), "\xD2\xD1\xB2\xE9\xD1\xAF 3 / 10");
    progress.QueryEnded(3, "", 600000);  // the query in flight, given up at the close
    progress.Waiting(RunProgress::Wait::None);
    EXPECT_EQ(progress.StateText(), counting);
    progress.QueryEnded(4, kEmpty, 600800);
    progress.QueryEnded(5, kEmpty, 601600);
    EXPECT_EQ(progress.StateText(), "\xCA\xA3\xD3\xE0" + RunProgress::Duration(4 * 800));
    progress.Waiting(wait);
    progress.Ended();
    EXPECT_EQ(progress.state(), RunProgress::State::Finished);
    EXPECT_EQ(progress.waiting(), RunProgress::Wait::None);
    EXPECT_EQ(progress.StateText(), "\xB2\xE9\xD1\xAF\xCD\xEA\xB3\xC9");  // 查询完成
    // Told once: a later end or wait changes nothing.
    progress.Ended();
    progress.Waiting(wait);
    EXPECT_EQ(progress.StateText(), "\xB2\xE9\xD1\xAF\xCD\xEA\xB3\xC9");
  }
}

// The time left is the rows not yet ended at the average time from one query's end to the
// next over the latest ends. The first end, one answer's time after the start, says nothing of
// the pace yet.
TEST(RunProgress, TimeLeftAtThePaceOfTheRecentQueries) {
  RunProgress progress;
  const std::int64_t start = 5000;
  progress.Started(1000, kQueryGapMilliseconds);
  EXPECT_EQ(progress.MillisecondsLeft(), std::nullopt);
  progress.QueryEnded(0, kReal, start + 10);
  EXPECT_EQ(progress.MillisecondsLeft(), std::nullopt);
  progress.QueryEnded(1, kReal, start + 2010);
  EXPECT_EQ(progress.MillisecondsLeft(), 2000 * 998);

  // A long run of 900 ms queries: the time left falls with every end.
  std::int64_t now = start + 2010;
  std::int64_t last = *progress.MillisecondsLeft();
  int row = 2;
  for (; row < 2 + 2 * int(RunProgress::kPaceQueries); ++row) {
    progress.QueryEnded(row, kReal, now += 900);
    const std::int64_t left = *progress.MillisecondsLeft();
    EXPECT_LT(left, last) << row;
    last = left;
  }
  EXPECT_EQ(progress.MillisecondsLeft(), 900 * (1000 - row));
  // The service slows down to 15 s a query (every one given up): once the pace looks only at
  // those, it is theirs alone.
  for (std::size_t i = 0; i < RunProgress::kPaceQueries; ++i, ++row)
    progress.QueryEnded(row, "", now += 15000);
  EXPECT_EQ(progress.MillisecondsLeft(), std::int64_t{15000} * (1000 - row));
  // A row ending again adds its time to the pace but not to the rows done.
  progress.QueryEnded(0, kReal, now += 15000);
  EXPECT_EQ(progress.done(), row);
  EXPECT_EQ(progress.MillisecondsLeft(), std::int64_t{15000} * (1000 - row));
}

// Query ends closer together than queries may go out (a slow answer, then a quick one right
// after it; or ends counted twice): the time left is still the least gap for every row left.
struct FloorCase {
  const char* what;
  std::int64_t gap;
  std::vector<std::int64_t> ends;  // the times of the first rows' ends
  std::int64_t left;               // of 100 rows
};
void PrintTo(const FloorCase& c, std::ostream* out) { *out << c.what; }

class RunProgressTimeLeft : public ::testing::TestWithParam<FloorCase> {};

TEST_P(RunProgressTimeLeft, NeverBelowTheGapForEachRowLeft) {
  const FloorCase& c = GetParam();
  RunProgress progress;
  progress.Started(100, c.gap);
  int row = 0;
  for (const std::int64_t end : c.ends) progress.QueryEnded(row++, kReal, end);
  EXPECT_EQ(progress.MillisecondsLeft(), c.left);
  EXPECT_GE(progress.MillisecondsLeft().value_or(0), c.gap * (100 - row));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunProgressTimeLeft,
    ::testing::Values(
        // The first answer took 2.9 s under load, the second 10 ms: "不到 1 分钟" with 98 to go.
        FloorCase{"ASlowAnswerThenAQuickOne", kQueryGapMilliseconds, {2900, 2910}, 98 * 800},
        FloorCase{"TwoEndsAtOnce", kQueryGapMilliseconds, {1000, 1000}, 98 * 800},
        FloorCase{"SlowerThanTheGap", kQueryGapMilliseconds, {1000, 2000, 3000}, 97 * 1000},
        FloorCase{"ExactlyTheGap", kQueryGapMilliseconds, {800, 1600, 2400}, 97 * 800},
        // A gap shortened for a test run is the floor of that run.
        FloorCase{"AShorterGap", 20, {100, 105, 110}, 97 * 20}),
    [](const auto& info) { return std::string(info.param.what); });

struct DurationCase {
  std::int64_t milliseconds;
  std::string text;
};
void PrintTo(const DurationCase& c, std::ostream* out) { *out << c.milliseconds << " ms"; }

class RunProgressDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(RunProgressDuration, InWords) {
  EXPECT_EQ(RunProgress::Duration(GetParam().milliseconds), GetParam().text);
}

constexpr std::int64_t kMinute = 60000, kHour = 60 * kMinute, kDay = 24 * kHour;
const std::string kUnderAMinute = "\xB2\xBB\xB5\xBD 1 \xB7\xD6\xD6\xD3";  // 不到 1 分钟

const std::string kAboutOneMinute = "\xD4\xBC 1 \xB7\xD6";   // 约 1 分
const std::string kAboutTwoMinutes = "\xD4\xBC 2 \xB7\xD6";  // 约 2 分

// To the nearest minute below a day, to the nearest hour from a day on.
INSTANTIATE_TEST_SUITE_P(
    Table, RunProgressDuration,
    ::testing::Values(
        DurationCase{0, kUnderAMinute}, DurationCase{kMinute - 1, kUnderAMinute},
        DurationCase{kMinute, kAboutOneMinute}, DurationCase{kMinute + 1000, kAboutOneMinute},
        DurationCase{kMinute + 29999, kAboutOneMinute},
        DurationCase{kMinute + 30000, kAboutTwoMinutes},
        DurationCase{12 * kMinute, "\xD4\xBC 12 \xB7\xD6"},                 // 约 12 分
        DurationCase{kHour - kMinute, "\xD4\xBC 59 \xB7\xD6"},              // 约 59 分
        DurationCase{kHour - 1, "\xD4\xBC 1 \xD0\xA1\xCA\xB1 0 \xB7\xD6"},  // 约 1 小时 0 分
        // 约 2 小时 5 分
        DurationCase{2 * kHour + 5 * kMinute, "\xD4\xBC 2 \xD0\xA1\xCA\xB1 5 \xB7\xD6"},
        DurationCase{2 * kHour + 5 * kMinute + 29999, "\xD4\xBC 2 \xD0\xA1\xCA\xB1 5 \xB7\xD6"},
        // 约 1 天 0 小时
        DurationCase{kDay, "\xD4\xBC 1 \xCC\xEC 0 \xD0\xA1\xCA\xB1"},
        DurationCase{kDay - 1000, "\xD4\xBC 1 \xCC\xEC 0 \xD0\xA1\xCA\xB1"},
        // 约 8 天 3 小时, 约 8 天 4 小时
        DurationCase{8 * kDay + 3 * kHour, "\xD4\xBC 8 \xCC\xEC 3 \xD0\xA1\xCA\xB1"},
        DurationCase{8 * kDay + 3 * kHour + 29 * kMinute, "\xD4\xBC 8 \xCC\xEC 3 \xD0\xA1\xCA\xB1"},
        DurationCase{8 * kDay + 3 * kHour + 31 * kMinute,
                     "\xD4\xBC 8 \xCC\xEC 4 \xD0\xA1\xCA\xB1"}));

const std::string kRemaining = "\xCA\xA3\xD3\xE0";  // 剩余

// What the panel shows, byte for byte, before, during and after a run.
TEST(RunProgress, TextsThroughARun) {
  RunProgress progress;
  EXPECT_EQ(progress.DoneText(), "");
  EXPECT_EQ(progress.CountsText(), "");
  EXPECT_EQ(progress.StateText(), "\xCE\xB4\xBF\xAA\xCA\xBC");  // 未开始

  progress.Started(1200, kQueryGapMilliseconds);
  EXPECT_EQ(progress.DoneText(), "\xD2\xD1\xB2\xE9\xD1\xAF 0 / 1200");  // 已查询 0 / 1200
  // 空号 0  实号 0 / 停机 0  库无 0 / 沉默号 0  风险号 0 / 无结果 0
  EXPECT_EQ(progress.CountsText(), kEmpty + " 0  " + kReal + " 0\r\n" + kStopped + " 0  " + kNone +
                                       " 0\r\n" + kSilent + " 0  " + kRisky +
                                       " 0\r\n\xCE\xDE\xBD\xE1\xB9\xFB 0");
  // 剩余时间计算中
  EXPECT_EQ(progress.StateText(), "\xCA\xA3\xD3\xE0\xCA\xB1\xBC\xE4\xBC\xC6\xCB\xE3\xD6\xD0");

  const std::vector<std::string> shown = {kEmpty,  kReal, kReal, "",    kRisky, kStopped,
                                          kSilent, kNone, kNone, kNone, "",     kJsonFailed};
  for (int row = 0; row < int(shown.size()); ++row)
    progress.QueryEnded(row, shown[std::size_t(row)], 800 * (row + 1));
  EXPECT_EQ(progress.DoneText(), "\xD2\xD1\xB2\xE9\xD1\xAF 12 / 1200");
  EXPECT_EQ(progress.CountsText(), kEmpty + " 1  " + kReal + " 2\r\n" + kStopped + " 1  " + kNone +
                                       " 3\r\n" + kSilent + " 1  " + kRisky +
                                       " 1\r\n\xCE\xDE\xBD\xE1\xB9\xFB 3");
  // 1188 rows at 800 ms: 15 min 50.4 s, 约 16 分.
  EXPECT_EQ(progress.StateText(), kRemaining + RunProgress::Duration(1188 * 800));
  EXPECT_EQ(progress.StateText(), kRemaining + "\xD4\xBC 16 \xB7\xD6");

  progress.Ended();
  EXPECT_EQ(progress.DoneText(), "\xD2\xD1\xB2\xE9\xD1\xAF 12 / 1200");
  EXPECT_EQ(progress.StateText(), "\xB2\xE9\xD1\xAF\xCD\xEA\xB3\xC9");  // 查询完成
  progress.Started(1, kQueryGapMilliseconds);
  progress.Waiting(RunProgress::Wait::Connection);
  // 连接已断开，正在重新连接…
  EXPECT_EQ(progress.StateText(),
            "\xC1\xAC\xBD\xD3\xD2\xD1\xB6\xCF\xBF\xAA\xA3\xAC\xD5\xFD\xD4\xDA\xD6\xD8\xD0\xC2"
            "\xC1\xAC\xBD\xD3\xA1\xAD");
  EXPECT_EQ(progress.DoneText(), "\xD2\xD1\xB2\xE9\xD1\xAF 0 / 1");
}

}  // namespace

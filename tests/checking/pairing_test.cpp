// Answers paired with the queries they answer, and what an answer writes into its row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "checking/answerpairing.h"
#include "checking/numberlist.h"
#include "checking/queryreply.h"
#include "service/messages.h"
#include "support/statuswords.h"

using namespace pelmora;
using pelmora::testing::kStatusWords;

namespace {

const std::string kSuccess(service::words::kRequestSucceeded);
const std::string kFailed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败
const std::string kUnreadable = kFailed + kFailed + kFailed;

std::string Answer(const std::string& province, const std::string& city, const std::string& carrier,
                   const std::string& statusJson) {
  return "{\"code\":0,\"msg\":\"" + kSuccess + "\",\"phoneList\":[{\"province\":\"" + province +
         "\",\"city\":\"" + city + "\",\"operatorType\":\"" + carrier +
         "\",\"phoneStatus\":" + statusJson + "}]}";
}

// A serial service, as the real one is: it takes the queries in the order they came and works
// on one at a time, each for its own service time, then sends its answer (or nothing, for a query
// it drops). The client's pairing runs against it on a clock of the test's own, sending the
// next row whenever it may, as the run does. Each answer names its row ("A<row>"), so the test
// sees which query every filled row got its answer from.
struct Query {
  std::int64_t serviceMs = 100;
  enum { Answered, Refused, Silent } what = Answered;
  bool sameArrivalAsNext = false;  // goes out in one write with the next answer
};
Query Q(std::int64_t ms) { return {ms}; }
Query Silent() { return {100, Query::Silent}; }
Query Refused(std::int64_t ms) { return {ms, Query::Refused}; }
Query MergedWithNext(std::int64_t ms) { return {ms, Query::Answered, true}; }

struct Outcome {
  std::vector<std::string> rows;      // the answer each row got, "" for none
  std::vector<std::int64_t> sentAt;   // when each query went out
  std::vector<std::int32_t> givenUp;  // the rows given up, in order
  std::int64_t lastEnded = 0;         // when the last query ended (answered or given up)
};

Outcome Serve(const std::vector<Query>& queries) {
  checking::AnswerPairing pairing;
  Outcome out;
  out.rows.resize(queries.size());
  struct Arrival {
    std::int64_t at;
    std::vector<std::string> answers;
  };
  std::deque<Arrival> arrivals;
  bool joinNext = false;
  std::int64_t busyUntil = 0, now = 0;
  std::size_t next = 0;
  const auto take = [&](const std::vector<checking::Paired>& settled) {
    for (const checking::Paired& p : settled) {
      if (p.givenUp)
        out.givenUp.push_back(p.row);
      else if (p.answer[0] == 'A')
        out.rows[std::size_t(p.row)] = p.answer;
      if (!p.late) out.lastEnded = now;
    }
  };
  while (true) {
    if (next < queries.size() && pairing.MaySend(now)) {
      const Query& q = queries[next];
      pairing.Sent(std::int32_t(next), now);
      out.sentAt.push_back(now);
      busyUntil = std::max(busyUntil, now) + q.serviceMs;
      if (q.what != Query::Silent) {
        std::string answer = (q.what == Query::Answered ? "A" : "R") + std::to_string(next);
        if (joinNext) {
          arrivals.back().at = busyUntil;
          arrivals.back().answers.push_back(answer);
        } else {
          arrivals.push_back({busyUntil, {answer}});
        }
        joinNext = q.sameArrivalAsNext;
      }
      ++next;
      continue;
    }
    std::optional<std::int64_t> due;
    if (!arrivals.empty() && !joinNext) due = arrivals.front().at;
    if (next < queries.size() || pairing.waiting() || pairing.held() > 0)
      due = std::min(due.value_or(INT64_MAX), std::max(now, pairing.NextDeadline()));
    if (!due) break;
    now = *due;
    take(pairing.Tick(now));
    if (!arrivals.empty() && !joinNext && arrivals.front().at <= now) {
      const Arrival arrival = arrivals.front();
      arrivals.pop_front();
      for (std::size_t i = 0; i < arrival.answers.size(); ++i)
        take(pairing.Answer(arrival.answers[i], arrival.answers.size() - 1 - i, arrival.at));
    }
  }
  return out;
}

// Every row's answer is its own, and these rows (and no other) got none.
void ExpectOwnAnswers(const Outcome& out, const std::vector<std::size_t>& without) {
  for (std::size_t row = 0; row < out.rows.size(); ++row) {
    const bool none = std::find(without.begin(), without.end(), row) != without.end();
    EXPECT_EQ(out.rows[row], none ? "" : "A" + std::to_string(row)) << "row " << row;
  }
}

std::vector<Query> Many(std::size_t n, std::int64_t ms) { return std::vector<Query>(n, Q(ms)); }

TEST(Pairing, WithoutAGiveUpTheQueriesGoOutEvery800msAndEachAnswerFindsItsRow) {
  const Outcome out = Serve(Many(6, 300));
  ExpectOwnAnswers(out, {});
  for (std::size_t i = 0; i < out.sentAt.size(); ++i) EXPECT_EQ(out.sentAt[i], 800 * i) << i;
  // A service slower than the gap: each query waits for the last one's answer.
  const Outcome slow = Serve(Many(4, 1200));
  ExpectOwnAnswers(slow, {});
  EXPECT_EQ(slow.sentAt, (std::vector<std::int64_t>{0, 1200, 2400, 3600}));
  EXPECT_TRUE(slow.givenUp.empty());
}

TEST(Pairing, ASerialServiceThatIsLatePastTheGiveUpPutsNoStatusNextToAnotherNumber) {
  const struct {
    const char* what;
    std::vector<Query> queries;
    std::vector<std::size_t> without;  // rows that get no answer
    std::vector<std::int32_t> givenUp;
  } cases[] = {
      {"late answer alone, prompt service", {Q(100), Q(20000), Q(100), Q(100), Q(100)}, {}, {1}},
      {"late answer alone, 1.2 s service",
       {Q(1200), Q(1200), Q(20000), Q(1200), Q(1200), Q(1200)},
       {},
       {2}},
      {"late answer in one arrival with the next",
       {Q(100), MergedWithNext(20000), Q(100), Q(100)},
       {},
       {1}},
      {"a silent query: the next answer alone is the waiting query's",
       {Q(100), Silent(), Q(100), Q(100)},
       {1},
       {1}},
      {"silent behind a slow service", {Q(1200), Silent(), Q(1200), Q(1200)}, {1}, {1}},
      {"a refusal as the late answer", {Q(100), Refused(20000), Q(100), Q(100)}, {1}, {1}},
      {"a refusal as the waiting query's answer",
       {Q(100), Q(20000), Refused(100), Q(100)},
       {2},
       {1}},
      // The waiting query's own give-up falls inside the quiet time: its answer, held, is its.
      {"a give-up during the quiet time", {Q(1000), Q(28000), Q(2500), Q(1000)}, {}, {1}},
      // Two give-ups in a row: the service is stuck, then answers all three in turn.
      {"two give-ups in a row", {Q(100), Q(31000), Q(1000), Q(100), Q(100)}, {}, {1, 2}},
      {"two silent queries in a row", {Q(100), Silent(), Silent(), Q(100), Q(100)}, {1, 2}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome out = Serve(c.queries);
    ExpectOwnAnswers(out, c.without);
    EXPECT_EQ(out.givenUp, c.givenUp);
  }
}

// What a give-up costs: the 15 s wait, then the quiet time (2 s, or three times the longest
// recent answer time), and nothing more.
TEST(Pairing, AGiveUpCostsItsWaitAndOneQuietTime) {
  std::vector<Query> queries = Many(6, 100);
  const std::int64_t prompt = Serve(queries).lastEnded;
  queries[2] = Silent();
  const Outcome out = Serve(queries);
  ExpectOwnAnswers(out, {2});
  // Row 3 goes out at the give-up; its answer is taken for its own after 2 s of quiet.
  EXPECT_EQ(out.sentAt[3], out.sentAt[2] + 15000);
  EXPECT_EQ(out.sentAt[4], out.sentAt[3] + 100 + 2000);
  EXPECT_EQ(out.lastEnded - prompt, (15000 - 800) + (100 + 2000 - 800));
}

TEST(Pairing, AnswersWhileNoQueryWaitsAndExtraAnswersChangeNothing) {
  checking::AnswerPairing p;
  EXPECT_TRUE(p.Answer("A9", 0, 0).empty());
  p.Sent(0, 0);
  // Two answers in one arrival for one query: the newest is its.
  EXPECT_TRUE(p.Answer("X", 1, 100).empty());
  const auto settled = p.Answer("A0", 0, 100);
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].row, 0);
  EXPECT_EQ(settled[0].answer, "A0");
  EXPECT_TRUE(p.Answer("A0", 0, 200).empty());
  // Answers held after a give-up are dropped when the connection goes.
  p.Sent(1, 1000);
  EXPECT_EQ(p.Tick(16000).size(), 1u);
  p.Sent(2, 16000);
  EXPECT_TRUE(p.Answer("A2", 0, 16100).empty());
  EXPECT_EQ(p.held(), 1u);
  p.Forget();
  EXPECT_EQ(p.held(), 0u);
  EXPECT_TRUE(p.Tick(30000).empty());
  EXPECT_TRUE(p.MaySend(30000));
}

// The give-up is judged by when the answer's bytes were read: read before the give-up and handed
// on after it, the answer is the query's own.
TEST(Pairing, AnAnswerReadBeforeTheGiveUpIsItsQuerysOwn) {
  checking::AnswerPairing p;
  p.Sent(0, 0);
  ASSERT_EQ(p.Tick(15000).size(), 1u);  // given up by the timer
  p.Sent(1, 15000);                     // the next query is out
  const auto settled = p.Answer("A0", 0, 14990);
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].row, 0);
  EXPECT_TRUE(settled[0].late);
  EXPECT_TRUE(p.waiting());  // row 1 still waits for its own answer
  const auto next = p.Answer("A1", 0, 15100);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].row, 1);
}

TEST(ApplyQueryReply, StatusWordsAndPlaceJoinedWithoutSeparator) {
  const struct {
    std::string statusJson;
    std::string shown;
  } cases[] = {
      {"0", kStatusWords[0]}, {"\"1\"", kStatusWords[1]},
      {"2", kStatusWords[2]}, {"\"3\"", kStatusWords[3]},
      {"3", kStatusWords[3]}, {"4", kStatusWords[4]},
      {"5", kStatusWords[5]}, {"6", "6"},
      {"\" 3\"", " 3"},       {"\"03\"", "03"},
      {"null", "null"},
  };
  checking::NumberList list;
  for (size_t i = 0; i < std::size(cases); ++i) list.AppendRow();
  for (size_t i = 0; i < std::size(cases); ++i) {
    checking::ApplyQueryReply(
        list, int(i),
        Answer("\xB9\xE3\xB6\xAB", "\xC9\xEE\xDB\xDA", "\xD2\xC6\xB6\xAF", cases[i].statusJson));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(list.GetCell(int(i), 3), cases[i].shown) << cases[i].statusJson;
    EXPECT_EQ(list.GetCell(int(i), 2),
              "\xB9\xE3\xB6\xAB\xC9\xEE\xDB\xDA\xD2\xC6\xB6\xAF");  // 广东深圳移动
  }
}

TEST(ApplyQueryReply, BadAnswersFillTheRowWithFailureTexts) {
  checking::NumberList list;
  for (int i = 0; i < 3; ++i) list.AppendRow();
  // Two answers run together into one text do not parse: the failure text four times.
  const std::string a = Answer("a", "b", "c", "1");
  checking::ApplyQueryReply(list, 1, a + a);
  EXPECT_EQ(list.GetCell(1, 2), kUnreadable);
  EXPECT_EQ(list.GetCell(1, 3), kFailed);
  // An answer without the fields: empty place, empty status.
  checking::ApplyQueryReply(list, 1, "{\"msg\":\"" + kSuccess + "\",\"phoneList\":[]}");
  EXPECT_EQ(list.GetCell(1, 2), "");
  EXPECT_EQ(list.GetCell(1, 3), "");
  // Rows the list does not have: nothing changes.
  for (int row : {-1, 3}) checking::ApplyQueryReply(list, row, a);
  EXPECT_EQ(list.RowCount(), 3);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(list.GetCell(row, 2), "") << row;
}

}  // namespace

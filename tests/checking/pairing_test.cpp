// Answers paired with the queries they answer, and what an answer writes into its row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "checking/list/numberlist.h"
#include "checking/run/answerpairing.h"
#include "checking/run/queryreply.h"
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
// it drops). A doubled query gets a reply that is not an answer (a refusal, a text, garbage) at
// once, as the service takes it up, and its true answer one service time later. The client's
// pairing runs against it on a clock of the test's own, sending the next row whenever it may, as
// the run does. Each answer is "A<row>", so the test sees which query every filled row got its
// answer from; the number of row r is "N<r>", which the answer names when the service echoes it.
struct Query {
  std::int64_t serviceMs = 100;
  enum { Answered, Refused, Silent, Doubled } what = Answered;
  bool sameArrivalAsNext = false;  // goes out in one write with the next answer
  std::string front = "R";         // what a doubled query gets first
};
Query Q(std::int64_t ms) { return {ms}; }
Query Silent() { return {100, Query::Silent}; }
Query Refused(std::int64_t ms) { return {ms, Query::Refused}; }
Query MergedWithNext(std::int64_t ms) { return {ms, Query::Answered, true}; }
Query Doubled(std::int64_t ms, std::string front = "R") {
  return {ms, Query::Doubled, false, std::move(front)};
}

// Whether the service's answers name their numbers: not at all, as sent, or in another form
// (with the country code in front), which names no query.
enum class Echo { None, Same, Other };

struct Outcome {
  std::vector<std::string> rows;      // the answer each row got, "" for none
  std::vector<std::int64_t> sentAt;   // when each query went out
  std::vector<std::int32_t> givenUp;  // the rows given up, in order
  std::int64_t lastEnded = 0;         // when the last query ended (answered or given up)
};

struct Reply {
  std::int64_t at;
  std::vector<std::string> texts;
};

// Replies at given times, beside those of the queries (a peer that floods the connection).
Outcome Serve(const std::vector<Query>& queries, Echo echo = Echo::None,
              std::deque<Reply> extra = {}) {
  checking::AnswerPairing pairing;
  Outcome out;
  out.rows.resize(queries.size());
  std::deque<Reply> arrivals;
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
  const auto facts = [echo](const std::string& reply) {
    checking::ReplyFacts f;
    f.selfEvident = reply[0] == 'A';
    if (f.selfEvident && echo != Echo::None)
      f.number = (echo == Echo::Other ? "86N" : "N") + reply.substr(1);
    return f;
  };
  const auto deliver = [&](const Reply& arrival) {
    for (std::size_t i = 0; i < arrival.texts.size(); ++i)
      take(pairing.Answer(arrival.texts[i], facts(arrival.texts[i]), arrival.texts.size() - 1 - i,
                          arrival.at));
  };
  while (true) {
    if (next < queries.size() && pairing.MaySend(now)) {
      const Query& q = queries[next];
      pairing.Sent(std::int32_t(next), "N" + std::to_string(next), now);
      out.sentAt.push_back(now);
      const std::int64_t starts = std::max(busyUntil, now);
      busyUntil = starts + q.serviceMs;
      if (q.what == Query::Doubled) {
        arrivals.push_back({starts, {q.front}});
        joinNext = false;
      }
      if (q.what != Query::Silent) {
        std::string answer = (q.what == Query::Refused ? "R" : "A") + std::to_string(next);
        if (joinNext) {
          arrivals.back().at = busyUntil;
          arrivals.back().texts.push_back(answer);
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
    if (!extra.empty()) due = std::min(due.value_or(INT64_MAX), extra.front().at);
    if (next < queries.size() || pairing.waiting() || pairing.held() > 0)
      due = std::min(due.value_or(INT64_MAX), std::max(now, pairing.NextDeadline()));
    if (!due) break;
    now = *due;
    take(pairing.Tick(now));
    if (!extra.empty() && extra.front().at <= now) {
      deliver(extra.front());
      extra.pop_front();
    } else if (!arrivals.empty() && !joinNext && arrivals.front().at <= now) {
      const Reply arrival = arrivals.front();
      arrivals.pop_front();
      deliver(arrival);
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
  for (const Echo echo : {Echo::None, Echo::Same}) {
    const Outcome out = Serve(Many(6, 300), echo);
    ExpectOwnAnswers(out, {});
    for (std::size_t i = 0; i < out.sentAt.size(); ++i) EXPECT_EQ(out.sentAt[i], 800 * i) << i;
    // A service slower than the gap: each query waits for the last one's answer.
    const Outcome slow = Serve(Many(4, 1200), echo);
    ExpectOwnAnswers(slow, {});
    EXPECT_EQ(slow.sentAt, (std::vector<std::int64_t>{0, 1200, 2400, 3600}));
    EXPECT_TRUE(slow.givenUp.empty());
  }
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
    for (const Echo echo : {Echo::None, Echo::Other}) {
      SCOPED_TRACE(std::string(c.what) + (echo == Echo::None ? "" : ", number in another form"));
      const Outcome out = Serve(c.queries, echo);
      ExpectOwnAnswers(out, c.without);
      EXPECT_EQ(out.givenUp, c.givenUp);
    }
  }
}

// A reply that is not an answer (a refusal, a text, garbage) in front of the true answer, on a
// service that takes 0.2 to 3 s a query, alone and back to back with a silent query, a late
// answer or another such reply: no status ever lands next to another number, and a fault costs at
// most the rows it touches. Where the answers name their numbers, every answer the service gave
// finds its row.
TEST(Pairing, AReplyThatIsNotAnAnswerInFrontOfTheTrueOneShiftsNothingOnASlowService) {
  const struct {
    const char* what;
    std::vector<Query> (*make)(std::int64_t ms, const std::string& front);
    std::vector<std::size_t> without;       // rows without an answer, by order alone
    std::vector<std::size_t> withoutNamed;  // the same when the answers name their numbers
  } cases[] = {
      {"alone",
       [](std::int64_t ms, const std::string& f) {
         std::vector<Query> q = Many(24, ms);
         q[4] = Doubled(ms, f);
         return q;
       },
       {},
       {}},
      {"then a silent query",
       [](std::int64_t ms, const std::string& f) {
         std::vector<Query> q = Many(10, ms);
         q[4] = Doubled(ms, f);
         q[5] = Silent();
         return q;
       },
       {5},
       {5}},
      {"behind a silent query",
       [](std::int64_t ms, const std::string& f) {
         std::vector<Query> q = Many(10, ms);
         q[3] = Silent();
         q[4] = Doubled(ms, f);
         return q;
       },
       {3},
       {3}},
      // The order cannot tell the late answer from the reply in front of the next one's: the
      // late one's row keeps what it had.
      {"behind a late answer",
       [](std::int64_t ms, const std::string& f) {
         std::vector<Query> q = Many(10, ms);
         q[3] = Q(20000);
         q[4] = Doubled(ms, f);
         return q;
       },
       {3},
       {}},
      {"then a late answer",
       [](std::int64_t ms, const std::string& f) {
         std::vector<Query> q = Many(10, ms);
         q[4] = Doubled(ms, f);
         q[5] = Q(20000);
         return q;
       },
       {},
       {}},
      {"twice in a row",
       [](std::int64_t ms, const std::string& f) {
         std::vector<Query> q = Many(10, ms);
         q[4] = Doubled(ms, f);
         q[5] = Doubled(ms, f);
         return q;
       },
       {},
       {}},
  };
  // A refusal, an error text, garbage (none of them says the request succeeded).
  for (const std::string front : {"R", "T", "G"}) {
    for (const std::int64_t ms : {200, 1000, 1500, 3000}) {
      for (const auto& c : cases) {
        for (const Echo echo : {Echo::None, Echo::Same}) {
          SCOPED_TRACE(front + " then the answer " + c.what + " at " + std::to_string(ms) + " ms" +
                       (echo == Echo::Same ? ", numbers named" : ""));
          const Outcome out = Serve(c.make(ms, front), echo);
          ExpectOwnAnswers(out, echo == Echo::Same ? c.withoutNamed : c.without);
        }
      }
    }
  }
}

// What the order alone cannot tell, the number named tells: two faults back to back, and a
// service that slows down threefold at once behind a refusal.
TEST(Pairing, AnAnswerThatNamesItsNumberFindsItsRowWhateverTheOrder) {
  const struct {
    const char* what;
    std::vector<Query> queries;
  } cases[] = {
      {"a late answer, then a query the service drops",
       {Q(100), Q(20000), Silent(), Q(100), Q(100)}},
      {"a refusal, then the answer after a threefold slowdown",
       {Q(1000), Q(1000), Doubled(6000), Q(1000), Q(1000)}},
      {"the answer behind a late one later than the quiet time",
       {Q(200), Q(20000), Q(9000), Q(200), Q(200)}},
      {"two late answers in a row", {Q(200), Q(200), Q(20000), Q(16000), Q(200), Q(200)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome named = Serve(c.queries, Echo::Same);
    std::vector<std::size_t> silent;
    for (std::size_t row = 0; row < c.queries.size(); ++row)
      if (c.queries[row].what == Query::Silent) silent.push_back(row);
    ExpectOwnAnswers(named, silent);
    // By order alone the same service misplaces an answer (the README's list).
    const Outcome byOrder = Serve(c.queries, Echo::None);
    bool misplaced = false;
    for (std::size_t row = 0; row < byOrder.rows.size(); ++row)
      misplaced = misplaced ||
                  (!byOrder.rows[row].empty() && byOrder.rows[row] != "A" + std::to_string(row));
    EXPECT_TRUE(misplaced);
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

// A refusal alone holds the next number for one quiet time after it; a refusal with the true
// answer behind it holds it only until that answer; an answer that says its number needs no
// wait at all.
TEST(Pairing, ARefusalCostsOneQuietTimeAndNothingWhenTheAnswerFollows) {
  std::vector<Query> queries = Many(8, 1200);
  queries[4] = Refused(1200);
  const Outcome refused = Serve(queries);
  ExpectOwnAnswers(refused, {4});
  // Three times the longest answer time (1.2 s) after the refusal.
  EXPECT_EQ(refused.sentAt[5], refused.sentAt[4] + 1200 + 3 * 1200);
  queries[4] = Doubled(1200);
  const Outcome doubled = Serve(queries);
  ExpectOwnAnswers(doubled, {});
  EXPECT_EQ(doubled.sentAt, Serve(Many(8, 1200)).sentAt);
}

// A peer that never stops sending cannot stop the run: after 64 replies held, the quiet time
// ends, and the run goes on.
TEST(Pairing, AFloodOfGarbageDuringAQuietTimeDoesNotStopTheRun) {
  std::vector<Query> queries = Many(6, 200);
  queries[2] = Silent();
  std::deque<Reply> flood;
  // 300 replies, 100 ms apart, from just after the give-up of row 2.
  for (int i = 0; i < 300; ++i) flood.push_back({1600 + 15000 + 50 + 100 * i, {"G"}});
  for (const Echo echo : {Echo::None, Echo::Same}) {
    const Outcome out = Serve(queries, echo, flood);
    ASSERT_EQ(out.sentAt.size(), queries.size());
    // Row 3 went out at the give-up; the quiet time ended with the 64th reply held.
    EXPECT_LE(out.sentAt[4], 1600 + 15000 + 50 + 100 * 64);
    for (std::size_t row = 0; row < out.rows.size(); ++row)
      EXPECT_TRUE(out.rows[row].empty() || out.rows[row] == "A" + std::to_string(row)) << row;
    EXPECT_EQ(out.rows[0], "A0");
  }
}

TEST(Pairing, AnswersWhileNoQueryWaitsAndExtraAnswersChangeNothing) {
  const checking::ReplyFacts answer{true, {}}, garbage{false, {}};
  checking::AnswerPairing p;
  EXPECT_TRUE(p.Answer("A9", answer, 0, 0).empty());
  p.Sent(0, "N0", 0);
  // Two answers in one arrival for one query: the newest is its.
  EXPECT_TRUE(p.Answer("X", garbage, 1, 100).empty());
  const auto settled = p.Answer("A0", answer, 0, 100);
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].row, 0);
  EXPECT_EQ(settled[0].answer, "A0");
  EXPECT_TRUE(p.Answer("A0", answer, 0, 200).empty());
  // Replies held after a give-up are dropped when the connection goes, and no query sent on it
  // is answered any more, not even by a reply that names its number.
  p.Sent(1, "N1", 1000);
  EXPECT_EQ(p.Tick(16000).size(), 1u);
  p.Sent(2, "N2", 16000);
  EXPECT_TRUE(p.Answer("A2", answer, 0, 16100).empty());
  EXPECT_EQ(p.held(), 1u);
  EXPECT_TRUE(p.Forget().empty());
  EXPECT_EQ(p.held(), 0u);
  EXPECT_TRUE(p.Tick(30000).empty());
  EXPECT_TRUE(p.MaySend(30000));
  p.Sent(3, "N3", 30000);
  EXPECT_TRUE(p.Answer("A1", {true, "N1"}, 0, 30100).empty());
  EXPECT_TRUE(p.waiting());
}

// The connection or the window closes during a quiet time: the replies held go where they
// cannot be wrong (as many as open queries, each to its own in order) or nowhere.
TEST(Pairing, RepliesHeldAtACloseAreWrittenOnlyWhereTheyCannotBeWrong) {
  const checking::ReplyFacts answer{true, {}}, refusal{false, {}};
  const struct {
    const char* what;
    bool firstGivenUp;  // row 0 given up before row 1 went out
    std::vector<std::pair<std::string, checking::ReplyFacts>> held;
    std::vector<std::pair<std::int32_t, std::string>> written;
  } cases[] = {
      {"a refusal held for the one waiting query", false, {{"R", refusal}}, {{0, "R"}}},
      {"two answers after a give-up",
       true,
       {{"A0", answer}, {"A1", answer}},
       {{0, "A0"}, {1, "A1"}}},
      {"one answer after a give-up: the late one or the waiting one's", true, {{"A", answer}}, {}},
      {"garbage and a refusal for one waiting query", false, {{"G", refusal}, {"R", refusal}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    checking::AnswerPairing p;
    p.Sent(0, "N0", 0);
    std::int64_t now = 100;
    if (c.firstGivenUp) {
      ASSERT_EQ(p.Tick(15000).size(), 1u);
      p.Sent(1, "N1", 15000);
      now = 15100;
    }
    for (const auto& [reply, facts] : c.held) EXPECT_TRUE(p.Answer(reply, facts, 0, now).empty());
    ASSERT_EQ(p.held(), c.held.size());
    std::vector<std::pair<std::int32_t, std::string>> written;
    for (const checking::Paired& query : p.Forget()) written.emplace_back(query.row, query.answer);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(p.held(), 0u);
    EXPECT_FALSE(p.waiting());
    EXPECT_TRUE(p.Tick(now + 60000).empty());
  }
}

// A reply that names a query given up, or refused, is still its while the query may be
// answered: until another answer settles it or 60 s have passed.
TEST(Pairing, AQueryEndedWithoutAnAnswerMayStillBeAnsweredByName) {
  checking::AnswerPairing p;
  p.Sent(0, "N0", 0);
  ASSERT_EQ(p.Tick(15000).size(), 1u);  // given up
  p.Sent(1, "N1", 15000);
  ASSERT_EQ(p.Answer("A1", {true, "N1"}, 0, 15100).size(), 1u);
  p.Sent(2, "N2", 15900);
  // Refused, and nothing behind the refusal within the quiet time.
  EXPECT_TRUE(p.Answer("R", {}, 0, 16000).empty());
  const auto refused = p.Tick(16000 + p.QuietTime());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].row, 2);
  p.Sent(3, "N3", 19000);
  // The late answers, by name, while row 3 waits: each to its own row, and row 3 still waits.
  for (const auto& [number, row] : {std::pair{"N2", 2}, std::pair{"N0", 0}}) {
    const auto late = p.Answer("A", {true, number}, 0, 20000);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].row, row);
    EXPECT_TRUE(late[0].late);
  }
  EXPECT_TRUE(p.waiting());
  ASSERT_EQ(p.Answer("A3", {true, "N3"}, 0, 20100).size(), 1u);
  // Once answered, or after 60 s, a name sent lately is dropped: it answers no query that can
  // still be answered. A number in another form names no query: the reply goes by order.
  p.Sent(4, "N4", 21000);
  ASSERT_EQ(p.Tick(36000).size(), 1u);
  EXPECT_TRUE(p.Answer("A", {true, "N3"}, 0, 36100).empty());
  EXPECT_TRUE(p.Answer("A", {true, "N2"}, 0, 90001).empty());
  EXPECT_EQ(p.held(), 0u);
  // Row 4, given up at 36 s, may be answered until 96 s, by order too while none waits.
  EXPECT_EQ(p.AnswerableUntil(90002), 96000);
  EXPECT_TRUE(p.Answer("A", {true, "86N4"}, 0, 90002).empty());
  EXPECT_EQ(p.held(), 1u);
  const auto late = p.Tick(90002 + p.QuietTime());
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].row, 4);
  EXPECT_EQ(p.AnswerableUntil(96001), 0);
  // After that, a query given up is answered no more, not even by order.
  p.Sent(5, "N5", 100000);
  ASSERT_EQ(p.Tick(115000).size(), 1u);
  EXPECT_EQ(p.AnswerableUntil(115000), 175000);
  EXPECT_TRUE(p.Answer("A", {true, {}}, 0, 175001).empty());
  EXPECT_EQ(p.held(), 0u);
  EXPECT_EQ(p.AnswerableUntil(175001), 0);
}

// The give-up is judged by when the answer's bytes were read: read before the give-up and handed
// on after it, the answer is the query's own.
TEST(Pairing, AnAnswerReadBeforeTheGiveUpIsItsQuerysOwn) {
  const checking::ReplyFacts answer{true, {}};
  checking::AnswerPairing p;
  p.Sent(0, "N0", 0);
  ASSERT_EQ(p.Tick(15000).size(), 1u);  // given up by the timer
  p.Sent(1, "N1", 15000);               // the next query is out
  const auto settled = p.Answer("A0", answer, 0, 14990);
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].row, 0);
  EXPECT_TRUE(settled[0].late);
  EXPECT_TRUE(p.waiting());  // row 1 still waits for its own answer
  const auto next = p.Answer("A1", answer, 0, 15100);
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

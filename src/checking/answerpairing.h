#pragma once
// Which query an answer belongs to. The service answers the queries of a connection in the order
// they were sent, one at a time, and an answer names no query. So one query is in flight at a
// time (the next goes out once the last is answered or given up, and never sooner than the gap
// after it), and an answer belongs to the one waiting query:
//
// - A query without an answer by its give-up time is given up: its row keeps what it had, and
//   the next query may go out. Whether an answer came in time is judged by when its bytes were
//   read, not by when the event loop handed them on.
// - After a give-up, an answer that comes may be the late answer of the query given up, or the
//   answer of the query now waiting: the order alone cannot tell. Such an answer is held, and
//   nothing more goes out, until the answers have been quiet for the quiet time (QuietTime).
//   The answers held then belong to the newest of the open queries, in order: a late answer is
//   followed by the answers of every query sent after it within one service time, while a query
//   the service never answers is followed by nothing. So two answers after a give-up are the
//   late one and the waiting query's; one alone is the waiting query's. Two answers in one
//   arrival are read the same way. Of more answers than open queries (garbage that framed into
//   several), the oldest change nothing. No status ever lands next to another number unless two
//   faults meet: a late answer and a query the service drops right behind it.
// - With no query given up, an answer while none waits changes nothing, and of one arrival's
//   answers those beyond the queries waiting are the oldest and change nothing.
//
// The result is exact whenever the quiet time is longer than the service takes to answer; what
// the service has shown sets it. All times are on one monotonic clock, in milliseconds.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace pelmora::checking {

// The pairing's durations, in milliseconds.
struct PairingTimes {
  std::int64_t gap = 800;          // the least time from one query to the next
  std::int64_t giveUp = 15000;     // how long a query waits for its answer
  std::int64_t quietLeast = 2000;  // the least quiet time after a give-up
};

// What became of a query: its answer, or its give-up (`givenUp`, `answer` empty). `late` marks
// the answer of a query that had been given up.
struct Paired {
  std::int32_t row = -1;
  std::string answer;
  bool givenUp = false;
  bool late = false;
};

class AnswerPairing {
 public:
  explicit AnswerPairing(PairingTimes times = {}) : times_(times) {}

  // The durations from the next query on (tests scale them).
  void SetTimes(PairingTimes times) { times_ = times; }
  // A query for `row` went out at `now`.
  void Sent(std::int32_t row, std::int64_t now);
  // A query could not go out at `now`: the next waits the gap all the same.
  void Paced(std::int64_t now) { nextSendAt_ = now + times_.gap; }
  // An answer read at `readAt`, with `answersBehind` answers of its arrival after it. Returns
  // what it settled: none, its own query, or every answer held until now.
  std::vector<Paired> Answer(std::string answer, std::size_t answersBehind, std::int64_t readAt);
  // The clock has reached `now`: a query past its give-up time is given up, a quiet time that is
  // over settles the answers held.
  std::vector<Paired> Tick(std::int64_t now);
  // The connection is gone: nothing open will be answered, and answers held are dropped.
  void Forget();

  // Whether the next query may go out at `now`: none waits, none is held, the gap is over.
  bool MaySend(std::int64_t now) const;
  // The next moment at which Tick or MaySend may change their mind.
  std::int64_t NextDeadline() const;
  // When the gap after the last query ends.
  std::int64_t gapEndsAt() const { return nextSendAt_; }
  // A query waits for its answer (sent, not answered, not given up).
  bool waiting() const { return !open_.empty() && !open_.back().givenUp; }
  // Answers held until the quiet time tells whose they are.
  std::size_t held() const { return held_.size(); }
  // The quiet time: at least times.quietLeast, and three times the longest time that one of
  // the recent answers took.
  std::int64_t QuietTime() const;

  // How many of the latest answer times the quiet time looks at.
  static constexpr std::size_t kRecentAnswers = 16;
  // How many queries given up wait at most for a late answer.
  static constexpr std::size_t kMaxGivenUp = 8;

 private:
  struct Open {
    std::int32_t row;
    std::int64_t sentAt;
    std::int64_t giveUpAt;
    bool givenUp;
  };
  std::vector<Paired> GiveUpDue(std::int64_t now);
  std::vector<Paired> Settle();
  bool AnyGivenUpBy(std::int64_t time) const;

  PairingTimes times_;
  std::deque<Open> open_;  // oldest first; only the newest may still wait
  std::vector<std::string> held_;
  std::int64_t quietUntil_ = 0;
  std::int64_t nextSendAt_ = 0;
  std::deque<std::int64_t> recent_;  // the latest answer times, oldest first
};

}  // namespace pelmora::checking

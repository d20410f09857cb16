#pragma once
// Which query an answer belongs to. The service answers the queries of a connection in the order
// they were sent, one at a time. So one query is in flight at a time (the next goes out once the
// last is answered or given up, and never sooner than the gap after it), and a reply belongs to
// the one waiting query, unless it names its number:
//
// - An answer that names the number of a query still open, or of one given up or refused and not
//   answered since, is that query's, whatever the order (the oldest such query when the number
//   was sent twice). One that names another number sent lately (a query long ended, or one sent
//   on a connection since closed) is no answer of the waiting query's, and is dropped. An answer
//   that names no number sent (none at all, or one in another form) is paired by order, as
//   follows.
// - A self-evident answer (one that says the request succeeded and reads as JSON) belongs to the
//   waiting query and is taken at once: while the service makes no fault, that is every answer.
// - A query without an answer by its give-up time is given up: its row keeps what it had, and
//   the next query may go out. Whether a reply came in time is judged by when its bytes were
//   read, not by when the event loop handed them on.
// - Any other reply may be out of step: the late answer of a query given up (which the order
//   cannot tell from the waiting query's), or a refusal, a text or garbage that uses up the
//   waiting query while its true answer is still to come. Such a reply is held, and nothing more
//   goes out, until the replies have been quiet for the quiet time (QuietTime). The replies held
//   then belong to the newest of the open queries, in order: a late answer is followed by the
//   answers of every query sent after it within one service time, while a query the service
//   never answers is followed by nothing. So two answers after a give-up are the late one and
//   the waiting query's; one alone is the waiting query's; and a refusal is the waiting query's
//   only when nothing follows it. When no query has been given up, a self-evident answer that
//   comes after a refusal is the waiting query's at once. Of more replies than open queries
//   (garbage that framed into several), the oldest change nothing; a peer that never stops
//   sending ends the quiet time after kMaxHeld replies or kMaxHeldMilliseconds.
// - With no reply held, a reply while none waits changes nothing, and of one arrival's replies
//   those beyond the queries waiting are the oldest and change nothing.
//
// By order alone, the result is exact whenever the quiet time is longer than the service takes
// to answer and no two faults meet; what the service has shown sets it. With answers that name
// their numbers, every fault costs at most its own row. All times are on one monotonic clock, in
// milliseconds.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::checking {

// The pairing's durations, in milliseconds.
struct PairingTimes {
  std::int64_t gap = 800;          // the least time from one query to the next
  std::int64_t giveUp = 15000;     // how long a query waits for its answer
  std::int64_t quietLeast = 2000;  // the least quiet time after a reply that may be out of step
  // How long a query that ended without an answer (given up, or refused) may still be answered:
  // by a late answer in order while no later query waits, or by a reply that names its number.
  std::int64_t answerable = 60000;
};

// What the pairing needs to know of a reply.
struct ReplyFacts {
  // It says the request succeeded and reads as JSON: a query's answer, not a refusal or garbage.
  bool selfEvident = false;
  // The number it names (phoneList[0].mobile of a self-evident answer), empty for none.
  std::string number;
};

// What became of a query: its reply, or its give-up (`givenUp`, `answer` empty). `late` marks
// the reply of a query that had been given up.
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
  // A query for `row`, asking about `number`, went out at `now`.
  void Sent(std::int32_t row, std::string number, std::int64_t now);
  // A query could not go out at `now`: the next waits the gap all the same.
  void Paced(std::int64_t now) { nextSendAt_ = now + times_.gap; }
  // A reply read at `readAt`, with `answersBehind` replies of its arrival after it. Returns what
  // it settled: none, its own query, or every reply held until now.
  std::vector<Paired> Answer(std::string answer, const ReplyFacts& facts, std::size_t answersBehind,
                             std::int64_t readAt);
  // The clock has reached `now`: a query past its give-up time is given up, a quiet time that is
  // over settles the replies held.
  std::vector<Paired> Tick(std::int64_t now);
  // The connection is gone, or the run: nothing sent on it will be answered. Replies held are
  // written only where they cannot be wrong (the quiet time that would have told whose they are
  // is cut short): as many replies as open queries, each to its own in order. Otherwise they
  // are dropped. Returns what that settled.
  std::vector<Paired> Forget();

  // The query of `row` that ended without an answer is answered no more (a refusal that the
  // quiet time confirmed, whose row is asked again): a reply naming its number is the new
  // query's.
  void ForgetUnanswered(std::int32_t row);

  // Whether the next query may go out at `now`: none waits, none is held, the gap is over.
  bool MaySend(std::int64_t now) const;
  // The next moment at which Tick or MaySend may change their mind.
  std::int64_t NextDeadline() const;
  // Until when a query that ended without an answer may still be answered (so that a row may
  // yet change), or 0 when none may after `now`.
  std::int64_t AnswerableUntil(std::int64_t now) const;
  // When the gap after the last query ends.
  std::int64_t gapEndsAt() const { return nextSendAt_; }
  // A query waits for its answer (sent, not answered, not given up).
  bool waiting() const { return !open_.empty() && !open_.back().givenUp; }
  // The row of the query that waits, if one does.
  std::optional<std::int32_t> waitingRow() const {
    if (!waiting()) return std::nullopt;
    return open_.back().row;
  }
  // Replies held until the quiet time tells whose they are.
  std::size_t held() const { return held_.size(); }
  // The quiet time: at least times.quietLeast, and three times the longest time that one of
  // the recent answers took.
  std::int64_t QuietTime() const;

  // How many of the latest answer times the quiet time looks at.
  static constexpr std::size_t kRecentAnswers = 16;
  // How many queries given up wait at most for a late answer.
  static constexpr std::size_t kMaxGivenUp = 8;
  // How many of the latest numbers sent an answer naming one of them is known by.
  static constexpr std::size_t kRememberedNumbers = 256;
  // A quiet time ends, whatever comes, once this many replies are held or this long after the
  // first of them.
  static constexpr std::size_t kMaxHeld = 64;
  static constexpr std::int64_t kMaxHeldMilliseconds = 60000;

 private:
  struct Open {
    std::int32_t row;
    std::string number;
    std::int64_t sentAt;
    std::int64_t giveUpAt;
    bool givenUp;
  };
  struct HeldReply {
    std::string answer;
    bool selfEvident;
  };
  std::vector<Paired> GiveUpDue(std::int64_t now);
  std::vector<Paired> Settle(std::int64_t now);
  bool AnyGivenUpBy(std::int64_t time) const;
  bool AnyGivenUp() const;
  // Queries given up whose answerable time is over by `now` are answered no more, once no
  // later query waits (before that, a late answer still comes ahead of the waiting one's).
  void DropUnanswerable(std::int64_t now);
  // The query, open or ended without an answer, that a reply naming `number` answers; what it
  // settled is added to `settled`. True also when `number` was sent lately but can no longer be
  // answered: the reply is then dropped.
  bool TakeNamed(std::string& answer, const std::string& number, std::int64_t readAt,
                 std::vector<Paired>& settled);
  // The oldest open query takes `answer` as its own.
  Paired TakeOldest(std::string answer, std::int64_t readAt);
  void Hold(std::string answer, bool selfEvident, std::int64_t readAt);
  bool HeldTooLong(std::int64_t now) const;
  // `query` ended without an answer at `now` (given up, or refused): a reply that names its
  // number is still its for a while.
  void KeepAnswerable(Open query, std::int64_t now);
  void RecordAnswerTime(std::int64_t ms);

  PairingTimes times_;
  std::deque<Open> open_;  // oldest first; only the newest may still wait
  // Queries that ended without an answer, oldest first, with the time until which a reply that
  // names their number is still theirs (in `giveUpAt`).
  std::deque<Open> unanswered_;
  std::vector<HeldReply> held_;
  std::int64_t heldSince_ = 0;
  std::int64_t quietUntil_ = 0;
  std::int64_t nextSendAt_ = 0;
  std::deque<std::int64_t> recent_;      // the latest answer times, oldest first
  std::deque<std::string> sentNumbers_;  // the latest numbers sent, oldest first, on any
                                         // connection
};

}  // namespace pelmora::checking

#pragma once
// The query run's pairing of answers with queries. The service answers the query requests of a
// connection in the order they were sent, and an answer names no request. So one query is in
// flight at a time: the next one goes out once the last is answered or given up (and never
// sooner than kQueryGapMilliseconds after it). The rows of the queries sent and not yet
// answered wait in a queue, oldest first, and an answer belongs to the oldest one.
//
// - A successful answer fills its query's row; any other answer (a refusal, an error text,
//   garbage) uses its query up and writes nothing.
// - A query without an answer kGiveUpMilliseconds after its send is given up: its row keeps
//   what it had, and an answer that comes afterwards is taken for the next query's (if one has
//   been sent by then) or changes nothing.
// - An answer while no query waits changes nothing. When one arrival frames into more answers
//   than queries wait, the oldest of them (a late answer of a query given up, garbage in front
//   of an answer) change nothing, and the newest go to the waiting queries.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QPointer>

#include "service/channels.h"
#include "service/replyrouter.h"

class QEventLoop;

namespace pelmora::checking {

class NumberList;

// The least time from one query to the next: after each send the run waits this long.
inline constexpr int kQueryGapMilliseconds = 800;
// How long a query waits for its answer before it is given up.
inline constexpr int kGiveUpMilliseconds = 15000;

// The rows of the query requests sent on the command channel and not yet answered nor given
// up, oldest first. A row may wait more than once (a second run sends every number again).
// Times are taken on a monotonic clock and scale with the waits (platform/wait.h).
class PendingRows {
 public:
  PendingRows() = default;
  PendingRows(const PendingRows&) = delete;
  PendingRows& operator=(const PendingRows&) = delete;

  // A request for `row` has been sent now; it is given up kGiveUpMilliseconds later, and the
  // next one goes out no sooner than kQueryGapMilliseconds later.
  void Sent(std::int32_t row);
  // An answer has come: the oldest waiting request (after those past their time are given up)
  // is used up. Its row, or -1 when none waited.
  std::int32_t TakeOldest();
  // The oldest waiting request is given up without an answer.
  void GiveUpOldest();
  // Every request past its time is given up.
  void GiveUpOverdue();
  // The connection is gone: no waiting request will be answered.
  void Forget();
  std::size_t size() const { return rows_.size(); }
  // Whether the next request may go out now: none waits (after those past their time are given
  // up) and the least gap after the last one is over.
  bool MaySend();

  // Handles events until the next request may go out (MaySend) or `stop()` holds. `stop` is
  // looked at when the wait starts and after every Wake().
  void WaitForTurn(const std::function<bool()>& stop);
  // Makes every WaitForTurn in progress look again at what it waits for. Everything that takes
  // a request away wakes them itself.
  void Wake();

 private:
  struct Waiting {
    std::int32_t row;
    std::int64_t giveUpAt;  // on the clock of Now()
  };
  static std::int64_t Now();
  std::deque<Waiting> rows_;
  std::int64_t nextSendAt_ = 0;     // on the clock of Now()
  std::vector<QEventLoop*> waits_;  // the event loops of the waits in progress, innermost last
};

// Reads place, carrier and status from a successful answer and writes them into `row` (a row
// that does not exist is left alone). An answer that does not parse writes the failure texts.
void ApplyQueryReply(NumberList& list, std::int32_t row, const std::string& answer);

// One answer to a query request, `following` answers of its arrival coming after it. When the
// answers of its arrival still to come (itself included) outnumber the waiting requests, it is
// dropped: nothing changes. Otherwise it uses up the oldest waiting request and, when it holds
// "请求成功", fills that request's row with ApplyQueryReply. Returns the row it filled, or -1.
std::int32_t ApplyQueryAnswer(NumberList& list, PendingRows& pending, const std::string& answer,
                              std::size_t following = 0);

// What the work window needs of the logged-in session: the reply routing, both channels,
// and the account and password boxes as they read at the moment of asking.
struct QuerySession {
  service::ReplyRouter* router = nullptr;
  QPointer<service::CommandChannel> command;
  QPointer<service::NoticeChannel> notice;
  std::function<std::string()> account;
  std::function<std::string()> password;
};

// Whether the command channel is there and connected: queries can go out.
bool CanSendQueries(const QuerySession& session);

// Sends the query request for the number of `row` on the command channel and the query notice
// on the notice channel, and `row` waits for its answer in `pending`. Sends nothing, and returns
// false, while it is not the next request's turn (PendingRows::MaySend: one in flight, the least
// gap between two) or when the command channel is not connected or does not take the request.
bool SendNumberQuery(const QuerySession& session, PendingRows& pending, std::int32_t row,
                     const std::string& number);

}  // namespace pelmora::checking

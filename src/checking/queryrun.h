#pragma once
// The query run's answer side. The service answers the query requests of a connection in the
// order they were sent, and an answer names no request: so the rows of the requests sent and
// not yet answered wait in a queue, oldest first, and each answer belongs to the oldest one.
// A successful answer fills its request's row; any other answer (a refusal, an error text,
// garbage) uses its request up and writes nothing.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include <QPointer>

#include "service/channels.h"
#include "service/replyrouter.h"

namespace pelmora::checking {

class NumberList;

// The rows of the query requests sent on the command channel and not yet answered, oldest
// first. A row may wait more than once (a second run sends every number again).
class PendingRows {
 public:
  // The row that the next answer fills: the row of the oldest waiting request, or -1 when no
  // request waits (an answer then fills nothing).
  std::int32_t ReplyRowIndex() const { return rows_.empty() ? -1 : rows_.front(); }
  // A request for `row` has been sent.
  void Sent(std::int32_t row) { rows_.push_back(row); }
  // An answer has come: the oldest waiting request is used up. Its row, or -1 when none waited.
  std::int32_t TakeOldest();
  // The connection is gone: no waiting request will be answered.
  void Forget() { rows_.clear(); }
  std::size_t size() const { return rows_.size(); }

 private:
  std::deque<std::int32_t> rows_;
};

// Reads place, carrier and status from a successful answer and writes them into `row` (a row
// that does not exist is left alone). An answer that does not parse writes the failure texts.
void ApplyQueryReply(NumberList& list, std::int32_t row, const std::string& answer);

// One answer to a query request: it uses up the oldest waiting request and, when it holds
// "请求成功", fills that request's row with ApplyQueryReply. Any other answer, or an answer while
// no request waits, changes no row.
void ApplyQueryAnswer(NumberList& list, PendingRows& pending, const std::string& answer);

// What the work window needs of the logged-in session: the reply routing, both channels,
// and the account and password boxes as they read at the moment of asking.
struct QuerySession {
  service::ReplyRouter* router = nullptr;
  QPointer<service::CommandChannel> command;
  QPointer<service::NoticeChannel> notice;
  std::function<std::string()> account;
  std::function<std::string()> password;
};

// Sends the query request for the number of `row` on the command channel and the query notice
// on the notice channel. When the command channel took the request, `row` waits for its answer
// in `pending`; otherwise nothing will answer it and nothing waits.
void SendNumberQuery(const QuerySession& session, PendingRows& pending, std::int32_t row,
                     const std::string& number);

}  // namespace pelmora::checking

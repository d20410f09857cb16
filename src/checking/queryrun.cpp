/*
 * Keeps the rows whose queries are out, oldest first, each with a give-up deadline, plus the
 * earliest time the next query may go. A query may go only when no row waits and the gap is over.
 * Overdue rows are dropped whenever the rows are checked. WaitForTurn runs nested event loops that
 * end on a timer or on Wake. Answers are paired with the oldest waiting row and written into it,
 * and SendNumberQuery records a row only after its request went out.
 */
#include "checking/queryrun.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "checking/numberlist.h"
#include "checking/statuscode.h"
#include "platform/wait.h"
#include "service/messages.h"
#include "text/gbk.h"
#include "text/jsondocument.h"

namespace pelmora::checking {

// Steady-clock milliseconds, so wall-clock changes move no deadline.
std::int64_t PendingRows::Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PendingRows::Sent(std::int32_t row) {
  const std::int64_t now = Now();
  rows_.push_back({row, now + platform::ScaledWaitMilliseconds(kGiveUpMilliseconds)});
  // The gap is counted from the send, not from the answer.
  nextSendAt_ = now + platform::ScaledWaitMilliseconds(kQueryGapMilliseconds);
}

bool PendingRows::MaySend() {
  GiveUpOverdue();
  return rows_.empty() && Now() >= nextSendAt_;
}

std::int32_t PendingRows::TakeOldest() {
  GiveUpOverdue();
  // -1 when nothing waits, including when every waiting row has just been given up.
  if (rows_.empty()) return -1;
  const std::int32_t row = rows_.front().row;
  rows_.pop_front();
  // Lets any WaitForTurn loop check again at once.
  Wake();
  return row;
}

void PendingRows::GiveUpOldest() {
  if (rows_.empty()) return;
  rows_.pop_front();
  Wake();
}

void PendingRows::GiveUpOverdue() {
  const std::int64_t now = Now();
  while (!rows_.empty() && rows_.front().giveUpAt <= now) GiveUpOldest();
}

void PendingRows::Forget() {
  rows_.clear();
  Wake();
}

void PendingRows::Wake() {
  for (QEventLoop* loop : waits_) loop->quit();
}

void PendingRows::WaitForTurn(const std::function<bool()>& stop) {
  while (!MaySend() && !stop()) {
    // Until the oldest request's time is up, or the gap after the last one is over, unless
    // something wakes the wait before.
    const std::int64_t left = (rows_.empty() ? nextSendAt_ : rows_.front().giveUpAt) - Now();
    QEventLoop loop;
    waits_.push_back(&loop);
    QTimer::singleShot(static_cast<int>(std::max<std::int64_t>(left, 0)) + 1, Qt::PreciseTimer,
                       &loop, &QEventLoop::quit);
    loop.exec();
    // Each nested wait removes its own loop, so Wake never quits a finished loop.
    waits_.erase(std::find(waits_.begin(), waits_.end(), &loop));
  }
}

void ApplyQueryReply(NumberList& list, std::int32_t row, const std::string& answer) {
  std::string reply = answer;
  const std::string province = text::ReadJsonField(reply, "phoneList[0].province");
  const std::string city = text::ReadJsonField(reply, "phoneList[0].city");
  const std::string carrier = text::ReadJsonField(reply, "phoneList[0].operatorType");
  const std::string status = StatusWord(text::ReadJsonField(reply, "phoneList[0].phoneStatus"));
  // Province, city and carrier are joined without separators into one cell.
  list.SetCell(row, kCarrierColumn, province + city + carrier);
  list.SetCell(row, kStatusColumn, status);
}

std::int32_t ApplyQueryAnswer(NumberList& list, PendingRows& pending, const std::string& answer,
                              std::size_t following) {
  pending.GiveUpOverdue();
  // Answers come in the order of the requests: of more answers than requests waiting, the
  // newest are theirs.
  if (following >= pending.size()) return -1;
  const std::int32_t row = pending.TakeOldest();
  // The oldest row is used up even by an unsuccessful answer; only a successful one writes cells.
  if (row < 0 || !text::GbkContains(answer, service::words::kRequestSucceeded)) return -1;
  ApplyQueryReply(list, row, answer);
  return row;
}

bool CanSendQueries(const QuerySession& session) {
  return session.command && session.command->IsConnected();
}

bool SendNumberQuery(const QuerySession& session, PendingRows& pending, std::int32_t row,
                     const std::string& number) {
  if (!pending.MaySend() || !CanSendQueries(session)) return false;
  const std::string request = service::QueryRequest(session.account(), session.password(), number);
  if (!session.command->Send(request)) return false;
  // Recorded only after a successful send, so a failed send starts no wait and no gap.
  pending.Sent(row);
  if (session.notice) session.notice->Send(service::QueryNotice());
  return true;
}

}  // namespace pelmora::checking

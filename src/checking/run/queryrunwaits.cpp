// The run's waits: for points (a pause after refusals for want of them, and the asks that try
// again) and for the command channel (down while it is being connected again).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "checking/list/numberlist.h"
#include "checking/run/queryrun.h"
#include "platform/wait.h"
#include "service/messages.h"
#include "text/gbk.h"

namespace pelmora::checking {

namespace {
// The tests alone shorten the wait between two asks while paused for want of points
// (PELMORA_TEST_POINTS_RETRY_MS, milliseconds); without it, kPointsRetryMilliseconds.
int PointsRetryMilliseconds() {
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("PELMORA_TEST_POINTS_RETRY_MS", &ok);
  return platform::ScaledWaitMilliseconds(ok && ms > 0 ? ms : kPointsRetryMilliseconds);
}
}  // namespace

void QueryRun::CountPoints(const Paired& query) {
  const bool refused = !query.givenUp &&
                       text::GbkContains(query.answer, service::words::kNoPoints) &&
                       !text::GbkContains(query.answer, service::words::kRequestSucceeded);
  const bool answered =
      !query.givenUp && text::GbkContains(query.answer, service::words::kRequestSucceeded);
  if (points_.paused) {
    if (query.row != points_.asking) return;
    points_.asking = -1;
    if (!answered) return;
    // Points again: the refused rows after the one just answered go first, in list order.
    std::vector<int> rows(points_.refusedRows.begin() + 1, points_.refusedRows.end());
    std::sort(rows.begin(), rows.end());
    again_.insert(again_.begin(), rows.begin(), rows.end());
    points_ = {};
    pointsRetry_.stop();
    UpdateWait();
    return;
  }
  if (!refused) {
    points_.refusalsInARow = 0;
    points_.refusedRows.clear();
    return;
  }
  ++points_.refusalsInARow;
  points_.refusedRows.push_back(query.row);
  if (points_.refusalsInARow < kPointsRefusalsToPause || passes_.empty()) return;
  std::sort(points_.refusedRows.begin(), points_.refusedRows.end());
  points_.paused = true;
  pointsRetry_.start(PointsRetryMilliseconds());
  UpdateWait();
}

void QueryRun::AskPointsAgain() {
  if (!points_.paused || points_.asking >= 0 || points_.refusedRows.empty()) return;
  const std::int64_t now = platform::MonotonicMilliseconds();
  if (!CanSendQueries(session_) || !pairing_.MaySend(now)) return;
  const int row = points_.refusedRows.front();
  pairing_.SetTimes(Times());
  // Its refusal was its own: the answer now is this query's.
  pairing_.ForgetUnanswered(row);
  std::string number = list_->GetCell(row, kNumberColumn);
  if (!SendNumberQuery(session_, number)) return;
  pairing_.Sent(row, std::move(number), now);
  points_.asking = row;
  const QPointer<QueryRun> self(this);
  emit QuerySent(row);
  if (self) Pump();
}

int QueryRun::NextRow(Pass& pass) {
  if (!again_.empty()) {
    const int row = again_.front();
    again_.pop_front();
    pairing_.ForgetUnanswered(row);  // refused for want of points: asked again
    return row;
  }
  return pass.next++;
}

bool QueryRun::RowsLeft(const Pass& pass) const { return !again_.empty() || pass.next < pass.rows; }

void QueryRun::ConnectionDown() {
  if (downSince_) return;
  downSince_ = platform::MonotonicMilliseconds();
  longOutage_.start(platform::ScaledWaitMilliseconds(longOutageMilliseconds_));
  letGoWhileDown_.start(platform::ScaledWaitMilliseconds(holdWhileDownMilliseconds_));
  UpdateWait();
}

void QueryRun::ConnectionBack() {
  if (!downSince_) return;
  downSince_.reset();
  longOutage_.stop();
  letGoWhileDown_.stop();
  sleepLetGoWhileDown_ = false;
  const QPointer<QueryRun> self(this);
  UpdateWait();
  if (self) Pump();
}

void QueryRun::UpdateWait() {
  const bool running = !passes_.empty();
  const Wait now = !running         ? Wait::None
                   : downSince_     ? Wait::Connection
                   : points_.paused ? Wait::Points
                                    : Wait::None;
  // The computer is kept awake while the run goes on, and for a while of trying to connect.
  const bool hold = running && !points_.paused && !(downSince_ && sleepLetGoWhileDown_);
  if (hold && !hold_ && sleep_) hold_.emplace(sleep_.data());
  if (!hold) hold_.reset();
  if (now == wait_) return;
  wait_ = now;
  emit Waiting(now);
}

}  // namespace pelmora::checking

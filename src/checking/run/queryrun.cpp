#include "checking/run/queryrun.h"

#include <QEventLoop>
#include <algorithm>
#include <limits>

#include "checking/list/numberlist.h"
#include "checking/run/queryreply.h"
#include "platform/wait.h"
#include "service/messages.h"
#include "text/gbk.h"

namespace pelmora::checking {

QueryRun::QueryRun(QuerySession session, std::shared_ptr<NumberList> list,
                   platform::SleepInhibitor* sleep, QObject* parent)
    : QObject(parent),
      session_(std::move(session)),
      list_(std::move(list)),
      sleep_(sleep),
      pairing_(Times()) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &QueryRun::Pump);
  pointsRetry_.setTimerType(Qt::PreciseTimer);
  connect(&pointsRetry_, &QTimer::timeout, this, &QueryRun::AskPointsAgain);
  // Precise timers: a coarse one may fire up to 5 % early.
  longOutage_.setSingleShot(true);
  longOutage_.setTimerType(Qt::PreciseTimer);
  letGoWhileDown_.setTimerType(Qt::PreciseTimer);
  connect(&longOutage_, &QTimer::timeout, this, [this] {
    if (!passes_.empty()) emit LongOutage();
  });
  letGoWhileDown_.setSingleShot(true);
  connect(&letGoWhileDown_, &QTimer::timeout, this, [this] {
    sleepLetGoWhileDown_ = true;
    UpdateWait();
  });
  if (session_.router)
    session_.router->OnAnswer(
        service::CommandReply::QueryAnswer, this,
        [this](const std::string& answer, const service::AnswerArrival& arrival) {
          Answered(answer, arrival);
        });
  // Queries still open when the service closes the connection will not be answered.
  if (session_.command) {
    connect(session_.command, &service::CommandChannel::ClosedByService, this,
            &QueryRun::ConnectionClosed);
    connect(session_.command, &platform::TcpClient::Connected, this, &QueryRun::ConnectionBack);
  }
}

void QueryRun::ConnectionClosed() {
  const QPointer<QueryRun> self(this);
  // The query in flight ends for good: it may have been charged, so it is not sent again, and
  // no answer read on a later connection is its.
  const std::optional<std::int32_t> inFlight = pairing_.waitingRow();
  std::vector<Paired> settled = pairing_.Forget();
  Take(settled);
  if (!self) return;
  if (points_.asking >= 0) points_.asking = -1;
  if (inFlight && std::none_of(settled.begin(), settled.end(),
                               [&](const Paired& q) { return q.row == *inFlight; })) {
    emit QueryEnded(*inFlight, false);
    if (!self) return;
  }
  Pump();
}

// Every Run() in progress returns; none touches this object again.
QueryRun::~QueryRun() {
  for (const Pass& pass : passes_) pass.loop->quit();
}

PairingTimes QueryRun::Times() const {
  return {platform::ScaledWaitMilliseconds(kQueryGapMilliseconds),
          platform::ScaledWaitMilliseconds(kGiveUpMilliseconds),
          platform::ScaledWaitMilliseconds(kQuietLeastMilliseconds),
          platform::ScaledWaitMilliseconds(kAnswerableMilliseconds)};
}

std::int64_t QueryRun::answerableUntil() const {
  return pairing_.AnswerableUntil(platform::MonotonicMilliseconds());
}

void QueryRun::Run() {
  // A run that waits: try at once, and no second run.
  if (!passes_.empty() && wait_ != Wait::None) {
    if (wait_ == Wait::Connection) {
      if (session_.reconnect) session_.reconnect->TryNow();
    } else {
      AskPointsAgain();
    }
    return;
  }
  const QPointer<QueryRun> self(this);
  QEventLoop loop;
  const int rows = list_->RowCount();
  passes_.push_back({0, rows, &loop});
  // An earlier run's end still to be told is this run's now.
  endDue_ = false;
  if (!hold_ && sleep_) hold_.emplace(sleep_.data());
  emit Started(rows);
  if (!self) return;
  Pump();
  if (!self) return;
  const auto mine = [&loop](const Pass& pass) { return pass.loop == &loop; };
  if (std::any_of(passes_.begin(), passes_.end(), mine)) loop.exec();
}

void QueryRun::Stop() {
  const QPointer<QueryRun> self(this);
  stopped_ = true;
  endDue_ = false;
  Take(pairing_.Forget());
  if (self) EndAll(End::Stopped);
}

void QueryRun::Answered(const std::string& answer, const service::AnswerArrival& arrival) {
  Take(pairing_.Answer(answer, ReadReplyFacts(answer), arrival.answersBehind, arrival.readAt));
  Pump();
}

void QueryRun::Take(const std::vector<Paired>& settled) {
  const QPointer<QueryRun> self(this);
  for (const Paired& query : settled) {
    if (!query.givenUp && text::GbkContains(query.answer, service::words::kRequestSucceeded)) {
      ApplyQueryReply(*list_, query.row, query.answer);
      emit RowFilled(query.row, query.answer);
      if (!self) return;
    }
    // A late answer's query ended when it was given up or refused.
    if (query.late) continue;
    emit QueryEnded(query.row, !query.givenUp);
    if (!self) return;
    // After the end is counted, so that a pause is told with it.
    CountPoints(query);
    if (!self) return;
    // Given up with no byte read for a while: the connection may be dead.
    if (query.givenUp && session_.reconnect) session_.reconnect->QueryGivenUp();
  }
}

void QueryRun::Pump() {
  const QPointer<QueryRun> self(this);
  Take(pairing_.Tick(platform::MonotonicMilliseconds()));
  if (!self || stopped_) return;
  if (endDue_ && !pairing_.waiting()) {
    endDue_ = false;
    emit Ended(End::Finished);
    if (!self) return;
  }
  const bool up = CanSendQueries(session_);
  if (up && downSince_) {
    ConnectionBack();
    return;
  }
  if (!up && points_.paused && !passes_.empty()) {
    ConnectionDown();
    if (!self) return;
  }
  const std::int64_t now = platform::MonotonicMilliseconds();
  bool gated = false;  // a query is due but waits for the gate (SendsMayGo)
  while (!points_.paused && !passes_.empty()) {
    Pass& top = passes_.back();
    if (!RowsLeft(top)) {
      // Over once its last query has been sent and the gap after it is over.
      if (top.rows > 0 && now < pairing_.gapEndsAt()) break;
      if (passes_.size() == 1) {
        // The last run: ended while it is still under way, so that it is told.
        EndAll(End::Finished);
        if (!self) return;
        break;
      }
      top.loop->quit();
      passes_.pop_back();
      emit Resumed(passes_.back().rows, passes_.back().next);
      if (!self || stopped_) return;
      continue;
    }
    if (again_.empty() && asks_ && !asks_(top.next)) {
      ++top.next;
      continue;
    }
    if (!up) {
      // Nothing goes out until the channel is back (ConnectionBack).
      ConnectionDown();
      if (!self) return;
      break;
    }
    if (!pairing_.MaySend(now)) break;
    if (sendGate_ && !sendGate_()) {
      gated = true;
      break;
    }
    const int row = NextRow(top);
    pairing_.SetTimes(Times());
    std::string number = list_->GetCell(row, kNumberColumn);
    if (SendNumberQuery(session_, number)) {
      pairing_.Sent(row, std::move(number), now);
      emit QuerySent(row);
    } else {
      pairing_.Paced(now);
    }
  }
  // Nothing to send (no run, paused, the channel down) and nothing awaited: nothing is due.
  const bool idle = passes_.empty() || points_.paused || (!up && RowsLeft(passes_.back()));
  if ((idle || gated) && !answerAwaited()) {
    timer_.stop();
    return;
  }
  std::int64_t due = pairing_.NextDeadline();
  // A run whose rows have all been sent ends with the gap after its last one.
  if (!passes_.empty() && !RowsLeft(passes_.back())) due = std::min(due, pairing_.gapEndsAt());
  const std::int64_t left = std::clamp<std::int64_t>(due - now, 0, std::numeric_limits<int>::max());
  timer_.start(static_cast<int>(left));
}

void QueryRun::SendsMayGo() {
  if (!passes_.empty() && !stopped_) Pump();
}

void QueryRun::EndAll(End why) {
  const bool wasRunning = !passes_.empty();
  for (const Pass& pass : passes_) pass.loop->quit();
  passes_.clear();
  again_.clear();
  points_ = {};
  pointsRetry_.stop();
  downSince_.reset();
  longOutage_.stop();
  letGoWhileDown_.stop();
  sleepLetGoWhileDown_ = false;
  UpdateWait();
  hold_.reset();
  if (!answerAwaited()) timer_.stop();
  if (!wasRunning) return;
  // A finished run ends with the answer to its last query (or its give-up), which a service
  // slower than the gap has not sent yet: told from Pump() then.
  if (why == End::Finished && pairing_.waiting())
    endDue_ = true;
  else
    emit Ended(why);
}

}  // namespace pelmora::checking

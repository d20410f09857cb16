/*
 * ReconnectSchedule holds the next wait and the state of the current connection. Reconnector feeds
 * it the channel's events: Connected calls Up, DataArrived calls Read, and Closed or ConnectFailed
 * call Lost. Lost arms a single-shot timer whose timeout calls Try. Nothing is scheduled before
 * Started.
 */
#include "service/reconnect.h"

#include <algorithm>
#include <random>

#include "platform/wait.h"

namespace pelmora::service {

ReconnectSchedule::ReconnectSchedule(std::function<double()> random, ReconnectTimes times)
    : times_(times), random_(std::move(random)), wait_(times.first) {}

void ReconnectSchedule::Up(std::int64_t now) {
  upSince_ = now;
  carried_ = false;
  silentGiveUps_ = 0;
}

void ReconnectSchedule::Read() {
  carried_ = true;
  silentGiveUps_ = 0;
}

bool ReconnectSchedule::GaveUp() {
  // Give-ups count only while a connection is up; while down, this returns false and counts
  // nothing.
  if (!upSince_) return false;
  return ++silentGiveUps_ >= times_.silentGiveUps;
}

std::int64_t ReconnectSchedule::Down(std::int64_t now) {
  // The wait resets only after a connection that carried bytes or lasted upLong. Failed connects
  // keep doubling: 1000, 2000, … 32000, then 60000.
  if (upSince_ && (carried_ || now - *upSince_ >= times_.upLong)) wait_ = times_.first;
  upSince_.reset();
  std::int64_t wait = wait_;
  // The spread applies only at the cap. With r = 0.75 the wait is 60000 + 60000 × 0.2 × 0.5 =
  // 66000. Without `random`, r is 0.5 and the wait is exactly the cap.
  if (wait >= times_.cap) {
    wait = times_.cap;
    const double r = std::clamp(random_ ? random_() : 0.5, 0.0, 1.0);
    wait += static_cast<std::int64_t>(double(times_.cap) * times_.spread * (2 * r - 1));
  }
  wait_ = std::min(wait_ * 2, times_.cap);
  return now + wait;
}

namespace {
std::function<double()> SystemRandom() {
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}
}  // namespace

Reconnector::Reconnector(platform::TcpClient& channel, QString host, quint16 port, QObject* parent)
    : QObject(parent),
      channel_(channel),
      host_(std::move(host)),
      port_(port),
      schedule_(SystemRandom()) {
  next_.setSingleShot(true);
  next_.setTimerType(Qt::PreciseTimer);
  connect(&next_, &QTimer::timeout, this, &Reconnector::Try);
  connect(&channel_, &platform::TcpClient::Closed, this, &Reconnector::Lost);
  connect(&channel_, &platform::TcpClient::ConnectFailed, this, &Reconnector::Lost);
  connect(&channel_, &platform::TcpClient::Connected, this, [this] {
    schedule_.Up(platform::MonotonicMilliseconds());
    emit Reconnected();
  });
  connect(&channel_, &platform::TcpClient::DataArrived, this, [this] { schedule_.Read(); });
}

void Reconnector::Started(bool up) {
  if (started_) return;
  started_ = true;
  if (up) {
    schedule_.Up(platform::MonotonicMilliseconds());
  } else {
    Lost();
  }
}

void Reconnector::Lost() {
  if (!started_) return;
  const std::int64_t now = platform::MonotonicMilliseconds();
  const std::int64_t wait = schedule_.Down(now) - now;
  next_.start(platform::ScaledWaitMilliseconds(static_cast<int>(wait)));
}

void Reconnector::Try() {
  // A timer that fires while a connect runs or the channel is up starts no second connect.
  if (channel_.IsConnected() || channel_.IsConnecting()) return;
  channel_.StartConnect(host_, port_);
}

void Reconnector::TryNow() {
  // With no wait pending (before Started, while connecting or up), this does nothing.
  if (!next_.isActive()) return;
  next_.stop();
  Try();
}

void Reconnector::QueryGivenUp() {
  if (channel_.IsConnected() && schedule_.GaveUp()) channel_.Drop();
}

}  // namespace pelmora::service

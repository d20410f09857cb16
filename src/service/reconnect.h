#pragma once
// Connecting a service channel again by itself after the service closed it or a connect failed.
//
// ReconnectSchedule is the timing alone, on a clock the caller reads (milliseconds on one
// monotonic clock), so that it can be driven step by step:
// - The first try comes 1 s after the close or the failed attempt ended; each later wait is
//   twice the one before, capped at 60 s, and the waits at the cap are spread by a random ±20 %
//   (so that many clients coming back after a restart of the service do not come at once).
// - The wait starts from 1 s again once a connection has carried bytes or stayed up 60 s: a
//   service that accepts and closes at once gets a try a minute, not a second.
// - A connect is given up after 10 s.
// - A connection that died without a close (a network change, a router that dropped its state)
//   shows nothing on the socket: three queries given up in a row with no byte read in between
//   count as a lost connection.
//
// Reconnector drives a schedule for one channel with the program's clock and timers. It never
// waits: every connect after the first is TcpClient::StartConnect.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/tcp.h"

namespace pelmora::service {

struct ReconnectTimes {
  std::int64_t first = 1000;    // the wait before the first try
  std::int64_t cap = 60000;     // the longest wait (before the spread)
  double spread = 0.2;          // the waits at the cap vary by this much either way
  std::int64_t upLong = 60000;  // a connection up this long starts the waits from `first` again
  std::int64_t connect = platform::TcpClient::kConnectMilliseconds;  // a connect's bound
  int silentGiveUps = 3;  // queries given up in a row, no byte read: the connection is dead
};

class ReconnectSchedule {
 public:
  // `random` gives a number from 0 to 1 for each wait at the cap (0: 20 % shorter, 1: 20 %
  // longer).
  explicit ReconnectSchedule(std::function<double()> random, ReconnectTimes times = {});

  // A connect starts at `now`; it is given up at the time returned unless it ends before.
  std::int64_t Connecting(std::int64_t now) const { return now + times_.connect; }
  // A connection came up at `now`.
  void Up(std::int64_t now);
  // Bytes were read on the connection: it carries answers, and no query has been given up
  // since.
  void Read();
  // A query was given up without an answer: true when that makes the connection dead.
  bool GaveUp();
  // The connection closed, or a connect ended without one, at `now`: when the next try is due.
  std::int64_t Down(std::int64_t now);

  bool up() const { return upSince_.has_value(); }

 private:
  ReconnectTimes times_;
  std::function<double()> random_;
  std::int64_t wait_;                    // the next wait before the spread
  std::optional<std::int64_t> upSince_;  // the connection is up since then
  bool carried_ = false;                 // it has carried bytes
  int silentGiveUps_ = 0;
};

class Reconnector : public QObject {
  Q_OBJECT
 public:
  // Keeps `channel` connected to `host`:`port` from the first connect on (Started).
  Reconnector(platform::TcpClient& channel, QString host, quint16 port, QObject* parent);

  // The first connect (made by the owner) has ended, `up` or not.
  void Started(bool up);
  // Try now: a wait for the next try ends at once (a connect under way goes on).
  void TryNow();
  // A query on this channel was given up without an answer.
  void QueryGivenUp();
  // The channel is down since the first connect ended (and trying again).
  bool down() const { return started_ && !schedule_.up(); }

 signals:
  // A connect after the first has come up.
  void Reconnected();

 private:
  void Lost();
  void Try();

  platform::TcpClient& channel_;
  QString host_;
  quint16 port_;
  ReconnectSchedule schedule_;
  QTimer next_;
  bool started_ = false;
};

}  // namespace pelmora::service

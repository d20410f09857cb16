#pragma once
// The stand-in service on TCP: a command listener and a notice listener. Every arrival is
// logged, answered by the shared StandIn (accounts and points are common to all connections)
// and the answer goes out through a per-connection reply pipeline that the fault options
// disturb:
//
//   query answers:  silent-every -> double-every -> refuse-every -> garbage, garbage-every
//                   -> late-every -> merge -> split
//   every reply:    delay -> write -> close-after (command channel)
//
// An outage (close-after with down-ms, or close-every) closes every connection of both channels
// after the Nth query reply counted over all command connections, and refuses connections for
// down-ms before it listens again on the same ports.
//
// Without faults every reply is one write, so it reaches the client as one data arrival. Query
// requests that reach the stand-in together are answered one by one (SplitCommandArrival).
// Replies leave a connection in the order they were made: one that goes out late (late-every)
// holds back every reply after it, as a slow service does. Such a service handles one query at a
// time, so the replies held behind a late one then go out one service time (late-gap) apart, each
// in a write of its own; with late-burst they go out with it in one write. An answer that merge
// holds is made when it goes out, so replies other than query answers pass it.

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <random>
#include <string>

#include "standin.h"

class QTcpSocket;

namespace pelmora::sim {

// Longer than the 800 ms between the queries of a client that does not wait for answers, so
// that such a client's answers are merged too.
inline constexpr int kMergeHoldMs = 1500;
// The service time between the replies held behind a late one when no --delay gives one: a
// prompt service still takes a moment for each query.
inline constexpr int kLateGapMs = 100;

struct Faults {
  bool split = false;  // every query answer in two writes, splitPauseMs apart
  int splitPauseMs = 50;
  bool merge = false;  // a query answer is held and sent with the next one in one write,
                       // or alone when no next one comes within mergeHoldMs
  int mergeHoldMs = kMergeHoldMs;
  int delayMs = 0;      // every reply this late
  int refuseEvery = 0;  // every Nth query of a connection answered without 请求成功
  int silentEvery = 0;  // every Nth query of a connection left unanswered
  int doubleEvery = 0;  // every Nth query of a connection refused at once (no --delay), then
                        // answered as usual: two replies to one query
  int closeAfter = 0;   // the command connection closed after its Nth reply
  int closeEvery = 0;   // an outage after every Nth reply (counted over all connections)
  int downMs = 0;       // with closeAfter (once) or closeEvery: an outage this long, every
                        // connection closed and none accepted meanwhile
  // Whether replies are counted over all connections for outages (else closeAfter counts the
  // replies of each command connection and closes that one alone).
  bool Outages() const { return closeEvery > 0 || (closeAfter > 0 && downMs > 0); }
  bool garbage = false;    // query answers replaced by random bytes (fixed seed per connection)
  int garbageEvery = 0;    // every Nth query of a connection answered with such bytes
  int lateEvery = 0;       // the answer to every Nth query of a connection goes out lateMs later
  int lateMs = 20000;      // than it would (the answers after it wait behind it)
  bool lateBurst = false;  // the replies held behind a late one go out with it in one write
  bool noEcho = false;     // query answers do not name the number asked about
  int lateGapMs = 0;       // else each this long after the one before; 0: LateGapMs()

  // The time between two replies held behind a late one: lateGapMs, else delayMs, else
  // kLateGapMs.
  int LateGapMs() const { return lateGapMs > 0 ? lateGapMs : delayMs > 0 ? delayMs : kLateGapMs; }
};

// The remaining points go out this long after "查询", so that the query the client sent just
// before it on the other connection has been counted.
inline constexpr int kPointsHoldMs = 100;
inline constexpr unsigned kGarbageSeed = 20261210;

// The n-th (1-based) garbage answer of a connection: random bytes that always hold a lead byte
// followed by an invalid second byte (81 7F), a NUL, and end in a lone lead byte; odd ones
// carry "请求成功" before the NUL, so they reach the client's JSON reading.
std::string GarbageAnswer(std::mt19937& random, int n);

class Connection;

class Server : public QObject {
 public:
  explicit Server(Faults faults, int startPoints = StandIn::kStartPoints);
  // Appends every received arrival to `path`: "command <hex>\n" or "notice <hex>\n".
  bool OpenLog(const QString& path);
  bool Listen(const QHostAddress& address, quint16 commandPort, quint16 noticePort);
  QString errorString() const { return error_; }
  quint16 commandPort() const { return command_.serverPort(); }
  quint16 noticePort() const { return notice_.serverPort(); }
  // Adds `points` to every account.
  void TopUp(int points) { standIn_.TopUp(points); }

 private:
  void Accept(QTcpServer& server, bool command);
  void OnData(Connection* c);
  // The bytes to write for a query answer now (none: nothing, or held for merging), and
  // whether they go out late.
  struct Outgoing {
    std::string bytes;
    bool late = false;
    std::string first;  // a reply that goes out at once, ahead of it (double-every)
  };
  Outgoing Disturb(Connection* c, std::string answer);
  // `queryAnswer`: bytes of query answers, which --split cuts in two; `late`: they go out
  // faults_.lateMs after they would; `prompt`: without --delay.
  void Send(Connection* c, const std::string& bytes, bool queryAnswer = false, bool late = false,
            bool prompt = false);
  void Drain(Connection* c);
  void Log(bool command, const QByteArray& bytes);
  // A command reply has gone out: an outage may be due.
  void Replied();
  // Every connection closed, none accepted for faults_.downMs.
  void Outage();

  QHostAddress address_;
  quint16 commandPortListened_ = 0;
  quint16 noticePortListened_ = 0;
  int replies_ = 0;  // command replies since the start, over all connections
  bool down_ = false;

  StandIn standIn_;
  Faults faults_;
  QTcpServer command_;
  QTcpServer notice_;
  QFile log_;
  QString error_;
  QElapsedTimer clock_;
};

}  // namespace pelmora::sim

#pragma once
// The two connections to the service host. `CommandChannel` (port 1251) carries requests and
// their answers; `NoticeChannel` (port 1252) carries the announcement and remaining points.
//
// NoticeChannel: every data arrival is one reply, routed through the shared ReplyRouter.
//
// CommandChannel: arrivals go through an AnswerFramer; every answer it completes is routed on
// its own, in the order of the byte stream, together with where it stood (AnswerArrival).
// Answers wait in one queue that whichever dispatch is running drains, so an answer that arrives
// while a handler waits in a nested event loop is routed during that wait, yet never before an
// answer that arrived earlier. When the service closes the connection, the answers of the held
// piece (if any: AnswerFramer::Flush) are routed as an arrival of their own, then
// ClosedByService() is emitted. Dispatch stops quietly when a
// handler destroys the channel.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/tcp.h"
#include "service/answerframer.h"
#include "service/replyrouter.h"

namespace pelmora::service {

// Where the service lives. The program always uses Default(); tests pass loopback ports.
struct ServiceEndpoint {
  QString host;
  quint16 commandPort = 1251;
  quint16 noticePort = 1252;
  static ServiceEndpoint Default();
};

class CommandChannel : public platform::TcpClient {
  Q_OBJECT
 public:
  CommandChannel(ReplyRouter& router, QObject* parent);

  // The bytes of an answer begun and not yet ended.
  const std::string& HeldAnswer() const { return framer_.HeldPiece(); }

 signals:
  // The service has closed the connection; every answer it sent has been routed.
  void ClosedByService();

 private:
  // Queues the answers and routes every queued answer in turn; false when a handler has
  // destroyed this channel meanwhile.
  bool Take(std::vector<std::string> answers, std::int64_t readAt);

  // An answer waiting to be routed.
  struct Queued {
    std::string answer;
    AnswerArrival arrival;
  };

  ReplyRouter& router_;
  AnswerFramer framer_;
  std::deque<Queued> queue_;
};

class NoticeChannel : public platform::TcpClient {
  Q_OBJECT
 public:
  NoticeChannel(ReplyRouter& router, QObject* parent);
};

}  // namespace pelmora::service

#include "server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>

#include "platform/gbkbytes.h"

namespace pelmora::sim {
namespace {
constexpr std::string_view kRequestSucceeded = "\xC7\xEB\xC7\xF3\xB3\xC9\xB9\xA6";  // 请求成功
// {"code":3,"msg":"系统繁忙"}
constexpr std::string_view kBusy = "{\"code\":3,\"msg\":\"\xCF\xB5\xCD\xB3\xB7\xB1\xC3\xA6\"}";

std::string RandomBytes(std::mt19937& random, int minLength, int maxLength, bool nul) {
  std::uniform_int_distribution<int> length(minLength, maxLength), byte(nul ? 0 : 1, 255);
  std::string out(static_cast<size_t>(length(random)), '\0');
  for (char& c : out) c = static_cast<char>(byte(random));
  return out;
}
}  // namespace

std::string GarbageAnswer(std::mt19937& random, int n) {
  std::string out = RandomBytes(random, 4, 120, false);
  if (n % 2 == 1) {
    // Put the word on a character start: close a dangling lead byte first.
    if (platform::EndsInsideCharacter(out)) out += 'x';
    out += kRequestSucceeded;
    out += RandomBytes(random, 0, 60, false);
  }
  out += "\x81\x7F";
  out += '\0';
  out += RandomBytes(random, 0, 60, true);
  out += '\xB0';
  return out;
}

// One accepted connection and its reply pipeline; a child of its socket, so it ends with it.
class Connection : public QObject {
 public:
  Connection(QTcpSocket* s, bool isCommand)
      : QObject(s), socket(s), command(isCommand), random(kGarbageSeed) {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
  }
  struct Piece {
    qint64 due;  // on the server's clock
    std::string bytes;
    bool endsReply;  // the last piece of a reply
  };
  QTcpSocket* socket;
  bool command;
  int queries = 0;
  int replies = 0;
  int garbageAnswers = 0;
  bool closed = false;
  std::string held;       // a query answer waiting for the next (merge)
  bool heldLate = false;  // it goes out late
  int holds = 0;          // answers held so far
  std::mt19937 random;
  std::deque<Piece> queue;
  bool behindLate = false;  // a late reply has been queued since the queue was last empty
  QTimer timer;
};

Server::Server(Faults faults, int startPoints)
    : standIn_(startPoints, !faults.noEcho), faults_(faults) {
  clock_.start();
  connect(&command_, &QTcpServer::newConnection, this, [this] { Accept(command_, true); });
  connect(&notice_, &QTcpServer::newConnection, this, [this] { Accept(notice_, false); });
}

bool Server::OpenLog(const QString& path) {
  log_.setFileName(path);
  if (log_.open(QIODevice::WriteOnly | QIODevice::Append)) return true;
  error_ = log_.errorString();
  return false;
}

bool Server::Listen(const QHostAddress& address, quint16 commandPort, quint16 noticePort) {
  address_ = address;
  if (!command_.listen(address, commandPort)) {
    error_ = QStringLiteral("port %1: %2").arg(commandPort).arg(command_.errorString());
    return false;
  }
  if (!notice_.listen(address, noticePort)) {
    error_ = QStringLiteral("port %1: %2").arg(noticePort).arg(notice_.errorString());
    command_.close();
    return false;
  }
  commandPortListened_ = command_.serverPort();
  noticePortListened_ = notice_.serverPort();
  return true;
}

void Server::Replied() {
  ++replies_;
  const bool due =
      faults_.closeEvery > 0 ? replies_ % faults_.closeEvery == 0 : replies_ == faults_.closeAfter;
  if (due) QTimer::singleShot(0, this, [this] { Outage(); });
}

void Server::Outage() {
  if (down_) return;
  down_ = true;
  // Connections refused from now on: nothing listens.
  command_.close();
  notice_.close();
  for (QTcpServer* server : {&command_, &notice_})
    for (auto* socket : server->findChildren<QTcpSocket*>()) {
      socket->flush();
      socket->disconnectFromHost();
    }
  QTimer::singleShot(faults_.downMs, this, [this] {
    down_ = false;
    if (!command_.listen(address_, commandPortListened_) ||
        !notice_.listen(address_, noticePortListened_))
      std::fprintf(stderr, "pelmora-sim: cannot listen again after the outage\n");
  });
}

void Server::Accept(QTcpServer& server, bool command) {
  while (QTcpSocket* socket = server.nextPendingConnection()) {
    // Every write goes out when it is made: without this, a second write (the second piece of
    // --split, an answer right after another) waits for the client's acknowledgement of the
    // first, which the client may delay (40 ms on Linux) or send only with its next request.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* c = new Connection(socket, command);
    connect(&c->timer, &QTimer::timeout, this, [this, c] { Drain(c); });
    connect(socket, &QTcpSocket::readyRead, this, [this, c] { OnData(c); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void Server::Log(bool command, const QByteArray& bytes) {
  if (!log_.isOpen()) return;
  log_.write(command ? "command " : "notice ");
  log_.write(bytes.toHex());
  log_.write("\n");
  log_.flush();
}

void Server::OnData(Connection* c) {
  const QByteArray data = c->socket->readAll();
  if (data.isEmpty()) return;
  Log(c->command, data);
  const std::string arrival(data.constData(), static_cast<size_t>(data.size()));
  if (!c->command) {
    if (RecognizeNotice(arrival) == NoticeRequestKind::Points) {
      QTimer::singleShot(kPointsHoldMs, c,
                         [this, c, arrival] { Send(c, standIn_.OnNotice(arrival)); });
      return;
    }
    Send(c, standIn_.OnNotice(arrival));
    return;
  }
  // Query requests read together are answered one by one, as if they had come apart.
  for (const std::string_view request : SplitCommandArrival(arrival)) {
    StandIn::Answer answer = standIn_.OnCommand(request);
    if (answer.kind != CommandRequest::Kind::Query) {
      Send(c, answer.bytes);
      continue;
    }
    const Outgoing out = Disturb(c, std::move(answer.bytes));
    Send(c, out.first, false, false, true);
    Send(c, out.bytes, true, out.late);
  }
}

// The fault options that act on query answers. The query itself has been handled (and
// charged) by then: only its answer is disturbed.
Server::Outgoing Server::Disturb(Connection* c, std::string answer) {
  const int n = ++c->queries;
  if (faults_.silentEvery > 0 && n % faults_.silentEvery == 0) return {};
  std::string first;
  if (faults_.doubleEvery > 0 && n % faults_.doubleEvery == 0) first = kBusy;
  if (faults_.refuseEvery > 0 && n % faults_.refuseEvery == 0) answer = kBusy;
  if (faults_.garbage || (faults_.garbageEvery > 0 && n % faults_.garbageEvery == 0))
    answer = GarbageAnswer(c->random, ++c->garbageAnswers);
  bool late = faults_.lateEvery > 0 && n % faults_.lateEvery == 0;
  if (faults_.merge) {
    if (c->held.empty()) {
      c->held = std::move(answer);
      c->heldLate = late;
      // No next answer within the hold: this one goes out alone. A precise timer: a coarse one
      // (Qt's choice from 2 s on) may fire up to 5 % early.
      QTimer::singleShot(faults_.mergeHoldMs, Qt::PreciseTimer, c, [this, c, hold = ++c->holds] {
        if (c->holds == hold && !c->held.empty())
          Send(c, std::exchange(c->held, {}), true, std::exchange(c->heldLate, false));
      });
      return {};
    }
    // The write that carries a late answer goes out late.
    late = std::exchange(c->heldLate, false) || late;
    answer = std::exchange(c->held, {}) + answer;
  }
  return {std::move(answer), late, std::move(first)};
}

void Server::Send(Connection* c, const std::string& bytes, bool queryAnswer, bool late,
                  bool prompt) {
  if (bytes.empty() || c->closed) return;
  qint64 due = clock_.elapsed() + (prompt ? 0 : faults_.delayMs) + (late ? faults_.lateMs : 0);
  // Never overtake; behind a late reply, wait one service time after the reply before.
  if (!c->queue.empty())
    due = std::max(
        due, c->queue.back().due + (c->behindLate && !faults_.lateBurst ? faults_.LateGapMs() : 0));
  c->behindLate = c->behindLate || late;
  if (faults_.split && queryAnswer && bytes.size() >= 2) {
    const size_t half = bytes.size() / 2;
    c->queue.push_back({due, bytes.substr(0, half), false});
    c->queue.push_back({due + faults_.splitPauseMs, bytes.substr(half), true});
  } else {
    c->queue.push_back({due, bytes, true});
  }
  Drain(c);
}

void Server::Drain(Connection* c) {
  while (!c->queue.empty() && !c->closed) {
    const qint64 wait = c->queue.front().due - clock_.elapsed();
    if (wait > 0) {
      c->timer.start(static_cast<int>(wait));
      return;
    }
    // One piece per write; with --late-burst, whatever is due behind a late reply goes out
    // with it.
    std::string bytes;
    bool close = false;
    do {
      const Connection::Piece piece = std::move(c->queue.front());
      c->queue.pop_front();
      bytes += piece.bytes;
      close = piece.endsReply && c->command && !faults_.Outages() && faults_.closeAfter > 0 &&
              ++c->replies >= faults_.closeAfter;
      if (piece.endsReply && c->command && faults_.Outages()) Replied();
    } while (!close && faults_.lateBurst && c->behindLate && !c->queue.empty() &&
             c->queue.front().due <= clock_.elapsed());
    c->socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    c->socket->flush();
    if (close) {
      c->closed = true;
      c->queue.clear();
      c->socket->disconnectFromHost();
    }
  }
  if (c->queue.empty()) c->behindLate = false;
}

}  // namespace pelmora::sim

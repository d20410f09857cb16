#include "platform/tcp.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "platform/wait.h"

namespace pelmora::platform {

TcpClient::TcpClient(QObject* parent)
    : QObject(parent), socket_(new QTcpSocket(this)), connectBound_(new QTimer(this)) {
  connect(socket_, &QTcpSocket::readyRead, this, &TcpClient::ReadAll);
  connect(socket_, &QTcpSocket::disconnected, this, &TcpClient::PeerClosed);
  connect(socket_, &QAbstractSocket::stateChanged, this, &TcpClient::StartConnectSettled);
  connectBound_->setSingleShot(true);
  // A precise timer: a coarse one may fire up to 5% early.
  connectBound_->setTimerType(Qt::PreciseTimer);
  connect(connectBound_, &QTimer::timeout, this, [this] {
    // Given up: no late connection comes up behind the caller's back.
    socket_->abort();
    StartConnectSettled(QAbstractSocket::UnconnectedState);
  });
}

TcpClient::~TcpClient() {
  // Closing from this side is no news for the handlers, which may be gone already.
  QObject::disconnect(socket_, nullptr, this, nullptr);
  // Whatever was handed over last (the leave message) still goes out before the close.
  if (socket_->state() == QAbstractSocket::ConnectedState) {
    socket_->flush();
    socket_->disconnectFromHost();
  }
}

bool TcpClient::Connect(const QString& host, quint16 port) {
  connectBound_->stop();
  startedConnect_ = false;
  socket_->abort();
  closeQueued_ = false;
  const auto settled = [](QAbstractSocket::SocketState s) {
    return s == QAbstractSocket::ConnectedState || s == QAbstractSocket::UnconnectedState;
  };
  QEventLoop loop;
  connect(socket_, &QAbstractSocket::stateChanged, &loop, [&](QAbstractSocket::SocketState s) {
    if (settled(s)) loop.quit();
  });
  // A precise timer: a coarse one may fire up to 5% early.
  QTimer::singleShot(ScaledWaitMilliseconds(kConnectMilliseconds), Qt::PreciseTimer, &loop,
                     &QEventLoop::quit);
  const QPointer<TcpClient> self(this);
  socket_->connectToHost(host, port);
  // Repaints, the desktop's messages, timers and the other channel go on meanwhile; clicks and
  // keys wait in the queue until the connect has ended.
  if (!settled(socket_->state())) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!self) return false;
  if (socket_->state() == QAbstractSocket::ConnectedState) return true;
  socket_->abort();  // given up: no late connection comes up behind the caller's back
  return false;
}

void TcpClient::StartConnect(const QString& host, quint16 port) {
  connectBound_->stop();
  startedConnect_ = false;
  socket_->abort();
  closeQueued_ = false;
  startedConnect_ = true;
  connectBound_->start(ScaledWaitMilliseconds(kConnectMilliseconds));
  socket_->connectToHost(host, port);
}

void TcpClient::StartConnectSettled(QAbstractSocket::SocketState state) {
  if (!startedConnect_) return;
  if (state != QAbstractSocket::ConnectedState && state != QAbstractSocket::UnconnectedState)
    return;
  startedConnect_ = false;
  connectBound_->stop();
  // Told through the event queue, so that the handler never runs inside the socket's own
  // signal.
  QMetaObject::invokeMethod(
      this,
      [this, up = state == QAbstractSocket::ConnectedState] {
        if (up) {
          emit Connected();  // a close that came at once follows it
        } else {
          emit ConnectFailed();
        }
      },
      Qt::QueuedConnection);
}

bool TcpClient::IsConnecting() const {
  const QAbstractSocket::SocketState s = socket_->state();
  return s == QAbstractSocket::HostLookupState || s == QAbstractSocket::ConnectingState;
}

void TcpClient::Drop() {
  if (!IsConnected()) return;
  socket_->abort();
  // abort() may or may not tell the close itself: it is queued once either way.
  if (!closeQueued_) PeerClosed();
}

bool TcpClient::Send(std::string_view bytes) {
  if (socket_->state() != QAbstractSocket::ConnectedState) return false;
  const qint64 n = socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  socket_->flush();
  return n == static_cast<qint64>(bytes.size());
}

bool TcpClient::IsConnected() const { return socket_->state() == QAbstractSocket::ConnectedState; }

void TcpClient::HoldArrivals(bool hold) {
  holding_ = hold;
  if (!hold) DeliverHeld();
}

void TcpClient::ReadAll() {
  std::string bytes;
  while (socket_->bytesAvailable() > 0) {
    const QByteArray chunk = socket_->readAll();
    if (chunk.isEmpty()) break;
    bytes.append(chunk.constData(), static_cast<size_t>(chunk.size()));
  }
  if (bytes.empty()) return;
  held_.push_back({std::move(bytes), MonotonicMilliseconds(), false});
  DeliverHeld();
}

void TcpClient::DeliverHeld() {
  if (holding_ || held_.empty() || deliveryPosted_) return;
  // Hand over outside the readyRead emission: Qt does not re-emit readyRead while a slot of
  // it runs, and handlers may wait in nested event loops for further replies.
  deliveryPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        deliveryPosted_ = false;
        const QPointer<TcpClient> self(this);
        // Oldest first; a handler's nested loop may deliver later ones itself meanwhile.
        while (self && !holding_ && !held_.empty()) {
          const Arrival next = std::move(held_.front());
          held_.pop_front();
          if (next.closed) {
            emit Closed();
          } else {
            emit DataArrived(next.bytes, next.readAt);
          }
        }
      },
      Qt::QueuedConnection);
}

void TcpClient::PeerClosed() {
  if (closeQueued_) return;
  closeQueued_ = true;
  // Bytes still unread go out first: the close queues behind them, held or not.
  ReadAll();
  held_.push_back({{}, MonotonicMilliseconds(), true});
  DeliverHeld();
}

}  // namespace pelmora::platform

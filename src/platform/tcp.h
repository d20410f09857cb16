#pragma once
// TCP client for one service channel.
// - Connect returns when the connection is up, has failed, or has not come up within 10 s.
//   While it waits, the event loop goes on without user input: windows repaint and answer the
//   desktop, while clicks and keys stay queued until it returns.
// - Send hands the bytes over and returns at once; false when not connected.
// - DataArrived carries every byte that could be read at the moment of one read notification,
//   with the time of that read (platform::MonotonicMilliseconds), delivered through the event
//   queue so that a handler may spin nested event loops and still see further arrivals on the
//   same connection.
// - StartConnect begins a connect and returns at once: Connected or ConnectFailed follows, the
//   latter also when the connection has not come up within 10 s. Nothing waits meanwhile.
// - Closed is emitted once per connection when the peer closes it (or it breaks, or Drop gives
//   it up), in turn after every DataArrived of the bytes received before the close. Closing the
//   connection from this side by destroying the client emits nothing.
// - While arrivals are held, they (and a close) are kept in order and delivered once released.

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace pelmora::platform {

class TcpClient : public QObject {
  Q_OBJECT
 public:
  // How long a connect may take before it is given up.
  static constexpr int kConnectMilliseconds = 10000;

  explicit TcpClient(QObject* parent = nullptr);
  ~TcpClient() override;

  bool Connect(const QString& host, quint16 port);
  void StartConnect(const QString& host, quint16 port);
  // A connect is under way (Connect or StartConnect).
  bool IsConnecting() const;
  // Gives the connection up as if the peer had closed it (Closed follows); the connection is
  // taken to be dead, so nothing more goes out on it.
  void Drop();
  bool Send(std::string_view bytes);
  bool IsConnected() const;

  // Holding keeps every later arrival back; releasing delivers the held ones, oldest first,
  // through the event queue, before any arrival that comes after them.
  void HoldArrivals(bool hold);

 signals:
  void DataArrived(const std::string& bytes, std::int64_t readAt);
  void Closed();
  // A StartConnect has ended: up, or failed (refused, unreachable, or not up within 10 s).
  void Connected();
  void ConnectFailed();

 private:
  void ReadAll();
  void DeliverHeld();
  void PeerClosed();
  void StartConnectSettled(QAbstractSocket::SocketState state);
  // One arrival, or the peer's close (which comes last).
  struct Arrival {
    std::string bytes;
    std::int64_t readAt = 0;
    bool closed = false;
  };
  QTcpSocket* socket_;
  std::deque<Arrival> held_;
  bool holding_ = false;
  bool deliveryPosted_ = false;
  // The close of the current connection has been queued (it is told once).
  bool closeQueued_ = false;
  // A StartConnect waits for its outcome until this timer fires.
  QTimer* connectBound_;
  bool startedConnect_ = false;
};

}  // namespace pelmora::platform

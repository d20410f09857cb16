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
// - Closed is emitted once when the peer closes the connection (or it breaks), in turn after
//   every DataArrived of the bytes received before the close. Closing the connection from this
//   side (destroying the client) emits nothing.
// - While arrivals are held, they (and a close) are kept in order and delivered once released.

#include <QObject>
#include <QString>
#include <QTcpSocket>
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
  bool Send(std::string_view bytes);
  bool IsConnected() const;

  // Holding keeps every later arrival back; releasing delivers the held ones, oldest first,
  // through the event queue, before any arrival that comes after them.
  void HoldArrivals(bool hold);

 signals:
  void DataArrived(const std::string& bytes, std::int64_t readAt);
  void Closed();

 private:
  void ReadAll();
  void DeliverHeld();
  void PeerClosed();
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
};

}  // namespace pelmora::platform

#pragma once
// The sleep inhibitor's helpers (platform/inhibit.cpp only): one asynchronous inhibit call, and
// the connecting of the buses away from the event thread.

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "platform/inhibit.h"

namespace pelmora::platform {

// One inhibit call and its answer. It lives on its own, not as a child of the inhibitor: an
// answer that comes after the inhibitor is gone still arrives here, and a grant is then let go
// at once (the descriptor closes with the message; the portal's request is closed).
class InhibitCall : public QObject {
  Q_OBJECT
 public:
  InhibitCall(SleepInhibitor* owner, SleepInhibitor::Source source, const QDBusConnection& bus);
  // Sends `call`; its answer, whichever it is, is taken once, and the call then deletes itself.
  void Send(const QDBusMessage& call);

 public slots:
  void Answered(const QDBusMessage& reply);
  void Failed(const QDBusError& error);

 private:
  QPointer<SleepInhibitor> owner_;
  SleepInhibitor::Source source_;
  QDBusConnection bus_;
  bool done_ = false;
};

// Connects the session and the system bus away from the event thread: Qt D-Bus connects, and
// waits for the bus to answer its hello, in the calling thread. Each bus is connected once per
// process (Qt keeps the connection, or the failure, for the process's lifetime); the callers
// waiting for it are called on the event thread. A child of the application object, whose
// destruction waits for the worker first.
class BusConnector : public QObject {
  Q_OBJECT
 public:
  using Then = std::function<void(const QDBusConnection&)>;

  static BusConnector& Instance();
  // Calls `then` with the bus once it is connected (or has failed to connect): at once when
  // that has happened before, else later from the event loop.
  void Connect(QDBusConnection::BusType type, Then then);

 private slots:
  void Connected(int type);

 private:
  explicit BusConnector(QObject* parent);
  static QDBusConnection Get(QDBusConnection::BusType type);

  struct Bus {
    bool connecting = false;
    bool done = false;
    std::vector<Then> waiting;
  };
  Bus buses_[2];
};

}  // namespace pelmora::platform

#pragma once
// The desktop's side of the program's messages, on the test's session bus (sessionbus.h), each
// on a connection of its own: a launcher (a dock or task manager) that receives the launcher
// API's Update signals, and a notification service that records the Notify calls.

#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstddef>
#include <vector>

namespace pelmora::testing {

// Every com.canonical.Unity.LauncherEntry.Update signal on the bus, from anyone, as it came.
class LauncherListener : public QObject {
  Q_OBJECT
 public:
  struct Update {
    QString path, signature, application;
    QVariantMap properties;
  };
  ~LauncherListener() override;
  // Listens; the match is in place at the bus when it returns true.
  bool Listen();
  // Spins the event loop until `n` updates have come (20 s at most).
  bool WaitFor(std::size_t n);
  std::vector<Update> updates;

 public slots:
  void Received(const QDBusMessage& message);
};

// org.freedesktop.Notifications: records every Notify call as it came.
class NotificationServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Call {
    QString signature, application;
    uint replaces;
    QString icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int timeout;
  };
  ~NotificationServer() override;
  // Takes the service's name; false when it could not.
  bool Serve();
  std::vector<Call> calls;

 public slots:
  uint Notify(const QString& application, uint replaces, const QString& icon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int timeout);
};

}  // namespace pelmora::testing

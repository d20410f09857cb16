/*
 * Runs the launcher listener and the notification server on the test's private session bus. Each
 * uses a connection under its own name, so its matches and its service name are kept apart from
 * the program's own connection, and its destructor disconnects that name. Listen adds a match for
 * the launcher Update signal and then makes a round trip, so no signal sent after it returns can
 * be missed. Received appends each signal to updates, and WaitFor spins until there are enough.
 * Serve waits until the notifications name is free, exports the slots and takes the name, and each
 * Notify call is appended to calls.
 */
#include "support/dbus/desktopservices.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "support/dbus/sessionbus.h"
#include "support/loopback_server.h"

namespace pelmora::testing {
namespace {
const QString kListener = QStringLiteral("launcher");
const QString kServer = QStringLiteral("notifications");
}  // namespace

LauncherListener::~LauncherListener() { QDBusConnection::disconnectFromBus(kListener); }

bool LauncherListener::Listen() {
  QDBusConnection bus = QDBusConnection::connectToBus(SessionBusAddress(), kListener);
  return bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                     QStringLiteral("Update"), this, SLOT(Received(QDBusMessage))) &&
         RoundTrip(bus);  // the match is in place before anything is sent
}

bool LauncherListener::WaitFor(std::size_t n) {
  return SpinUntil([this, n] { return updates.size() >= n; }, 20000);
}

void LauncherListener::Received(const QDBusMessage& message) {
  const QList<QVariant> arguments = message.arguments();
  updates.push_back({message.path(), message.signature(), arguments.value(0).toString(),
                     qdbus_cast<QVariantMap>(arguments.value(1))});
}

NotificationServer::~NotificationServer() { QDBusConnection::disconnectFromBus(kServer); }

bool NotificationServer::Serve() {
  QDBusConnection bus = QDBusConnection::connectToBus(SessionBusAddress(), kServer);
  // A service of an earlier test may still be letting go of the name.
  const QString name = QStringLiteral("org.freedesktop.Notifications");
  if (!SpinUntil([&] { return !bus.interface()->isServiceRegistered(name).value(); }, 20000))
    return false;
  return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                            QDBusConnection::ExportAllSlots) &&
         bus.registerService(name);
}

uint NotificationServer::Notify(const QString& application, uint replaces, const QString& icon,
                                const QString& summary, const QString& body,
                                const QStringList& actions, const QVariantMap& hints, int timeout) {
  calls.push_back(
      {message().signature(), application, replaces, icon, summary, body, actions, hints, timeout});
  // The returned id is the call's 1-based position in calls: the first call gets 1 and the third
  // gets 3.
  return static_cast<uint>(calls.size());
}

}  // namespace pelmora::testing

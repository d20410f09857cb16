#include "platform/notification.h"

#include "platform/desktopbus.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace pelmora::platform {

void ShowDesktopNotification(const QString& summary, const QString& body) {
  DesktopBus::Instance().Connect(
      DesktopBus::Bus::Session, [summary, body](const QDBusConnection& bus) {
        if (!bus.isConnected()) return;
        QDBusMessage notify = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // Application, the notification it replaces (none), icon, summary, body, actions
        // (none), hints (none), and how long it shows (-1: as the service decides).
        notify << QStringLiteral("Pelmora") << 0U << QStringLiteral("pelmora") << summary << body
               << QStringList() << QVariantMap() << -1;
        // Sent as a call whose answer (the notification's number) nobody waits for.
        bus.send(notify);
      });
}

}  // namespace pelmora::platform

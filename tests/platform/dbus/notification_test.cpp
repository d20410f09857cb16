// Desktop notifications: the call on the session bus, as a notification service of the test's
// own receives it (on a private dbus-daemon, support/dbus); and nothing at all without one.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "platform/notification.h"
#include "support/dbus/desktopservices.h"
#include "support/dbus/sessionbus.h"
#include "support/loopback_server.h"

using pelmora::platform::ShowDesktopNotification;
using pelmora::testing::NotificationServer;
using pelmora::testing::ProgramSessionBus;
using pelmora::testing::RoundTrip;
using pelmora::testing::SpinUntil;

namespace {

void ExpectNotification(const NotificationServer::Call& call, const QString& summary,
                        const QString& body) {
  EXPECT_EQ(call.signature, QStringLiteral("susssasa{sv}i"));
  EXPECT_EQ(call.application, QStringLiteral("Pelmora"));
  EXPECT_EQ(call.replaces, 0u);
  EXPECT_EQ(call.icon, QStringLiteral("pelmora"));
  EXPECT_EQ(call.summary, summary);
  EXPECT_EQ(call.body, body);
  EXPECT_TRUE(call.actions.isEmpty());
  EXPECT_TRUE(call.hints.isEmpty());
  EXPECT_EQ(call.timeout, -1);
}

const QString kDone = QString::fromUtf8("查询完成");
const QString kDoneBody = QString::fromUtf8("已查询 2000 / 2000\n空号 12，实号 1980，无结果 8");
const QString kStopped = QString::fromUtf8("查询已停止");
const QString kStoppedBody = QString::fromUtf8("连接已断开");

TEST(DesktopNotification, EachIsOneCallToTheNotificationService) {
  NotificationServer server;
  ASSERT_TRUE(server.Serve());
  ShowDesktopNotification(kDone, kDoneBody);
  ShowDesktopNotification(kStopped, kStoppedBody);
  ASSERT_TRUE(SpinUntil([&] { return server.calls.size() >= 2; }, 20000));
  ASSERT_EQ(server.calls.size(), 2u);
  ExpectNotification(server.calls[0], kDone, kDoneBody);
  ExpectNotification(server.calls[1], kStopped, kStoppedBody);
}

// Without a notification service the notification is gone: not kept for a service that comes
// later, and nothing waits for it.
TEST(DesktopNotification, WithoutAServiceNothingIsShownOrKept) {
  const QDBusConnection bus = ProgramSessionBus();
  ASSERT_TRUE(bus.isConnected());
  ShowDesktopNotification(kStopped, kStoppedBody);
  // The bus has handled the call (and found nobody to take it) before a service is there.
  ASSERT_TRUE(RoundTrip(bus));

  NotificationServer server;
  ASSERT_TRUE(server.Serve());
  ShowDesktopNotification(kDone, kDoneBody);
  ASSERT_TRUE(SpinUntil([&] { return !server.calls.empty(); }, 20000));
  ASSERT_TRUE(RoundTrip(bus));
  ASSERT_EQ(server.calls.size(), 1u);
  ExpectNotification(server.calls[0], kDone, kDoneBody);
}

}  // namespace

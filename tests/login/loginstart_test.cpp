// The start with a service host that drops connection requests on the notice port: the login
// window is up with its boxes filled before the connects, and what happens while they run
// (replies, a close) waits until both have ended.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "login/configfile.h"
#include "login/loginwindow.h"
#include "platform/codepage.h"
#include "platform/wait.h"
#include "service/messages.h"
#include "support/dropping_listener.h"
#include "support/loopback_server.h"

using namespace pelmora;
using pelmora::testing::DroppingListener;
using pelmora::testing::LoopbackEndpoint;
using pelmora::testing::SpinUntil;
using pelmora::testing::TempDir;

class LoginStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(notice.ok());
    login::ConfigFile(dir.path()).WriteUser("\xD5\xC5\xC8\xFD");  // 张三
    login::ConfigFile(dir.path()).WritePassword("pw");
    w = new login::LoginWindow({QStringLiteral("127.0.0.1"), command.port(), notice.port()},
                               dir.path());
    w->show();
  }
  void TearDown() override { delete w; }

  // Runs OpenSession with `during` called once inside it, while the notice channel connects
  // (the command channel is up by then); returns how long OpenSession took.
  qint64 OpenSessionWith(const std::function<void()>& during) {
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (!command.clientConnected()) return;
      probe.stop();
      during();
    });
    probe.start();
    QElapsedTimer clock;
    clock.start();
    w->OpenSession();
    return clock.elapsed();
  }

  TempDir dir;
  LoopbackEndpoint command;
  DroppingListener notice;
  platform::ScopedWaitScale fast{0.05};  // each connect gives up after 500 ms
  QPointer<login::LoginWindow> w;
};

TEST_F(LoginStartTest, ShownWithTheProfileBeforeConnectingAndRepliesWaitForBothConnects) {
  // Before any connect: on screen, boxes filled from the profile.
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->Account(), "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(w->Password(), "pw");
  EXPECT_EQ(command.connections(), 0);

  bool called = false;
  QString labelDuringConnect = QStringLiteral("unset");
  const qint64 took = OpenSessionWith([&] {
    called = true;
    command.Send(std::string(service::words::kLoginRefused));
    // Long enough for the reply to reach the client and be read there.
    pelmora::testing::Spin(150);
    labelDuringConnect = w->标签2->text();
  });
  ASSERT_TRUE(called);
  EXPECT_TRUE(labelDuringConnect.isEmpty()) << labelDuringConnect.toStdString();
  EXPECT_GE(took, 500);
  EXPECT_FALSE(w->客户2->IsConnected());
  EXPECT_TRUE(w->客户1->IsConnected());
  // The held reply is handled once both connects have ended.
  ASSERT_TRUE(SpinUntil([&] { return !w->标签2->text().isEmpty(); }));
  EXPECT_EQ(w->标签2->text(), QString::fromUtf8("登陆失败"));
  EXPECT_TRUE(w->isVisible());
}

TEST_F(LoginStartTest, ClosedWhileConnectingClosesWhenTheConnectsHaveEnded) {
  bool aliveDuringConnect = false, visibleDuringConnect = false;
  OpenSessionWith([&] {
    w->close();
    pelmora::testing::Spin(100);
    aliveDuringConnect = !w.isNull();
    visibleDuringConnect = aliveDuringConnect && w->isVisible();
  });
  EXPECT_TRUE(aliveDuringConnect);
  // Still shown: only the close of a shown window ends the program's event loop.
  EXPECT_TRUE(visibleDuringConnect);
  // After the connects the close goes through: the window goes and says goodbye on the command
  // channel, the only one connected.
  ASSERT_TRUE(SpinUntil([&] { return w.isNull(); }));
  const std::string leave = service::LeaveNotice("\xD5\xC5\xC8\xFD");
  ASSERT_TRUE(command.WaitForBytes(leave.size()));
  EXPECT_EQ(command.received(), leave);
}

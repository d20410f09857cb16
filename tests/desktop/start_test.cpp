// A start with the service host dropping connection requests (as behind a firewall): the login
// window is on screen and painted at once with its boxes filled from the profile and answers
// the desktop, input given meanwhile is handled only once both connects have given up, and then
// the window works.

#include <QFile>

#include "desktop/desktop.h"
#include "support/dropping_listener.h"

using namespace pelmora::desktop;
using pelmora::testing::DroppingListener;

TEST(DesktopStart, WindowAtOnceInputAfterBothConnectsGaveUp) {
  // The program's fixed ports, in the test's own network namespace.
  DroppingListener command(1251), notice(1252);
  ASSERT_TRUE(command.ok() && notice.ok());
  Desktop desktop;
  if (!desktop.Start()) GTEST_SKIP() << "no X server";
  QTemporaryDir programDir;
  ASSERT_TRUE(QFile::copy(BuildDir() + "/src/pelmora", programDir.filePath("pelmora")));
  const QString config = programDir.filePath(QString::fromUtf8("配置"));
  const std::string stored = "[\xC5\xE4\xD6\xC3]\r\nuser=demo\r\npwd=123456\r\n";
  {
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(stored.data(), qint64(stored.size()));
  }

  QProcess client;
  client.setProcessEnvironment(desktop.Env());
  QElapsedTimer clock;
  clock.start();
  client.start(programDir.filePath("pelmora"), {});
  ASSERT_TRUE(client.waitForStarted(5000));

  QString login;
  ASSERT_TRUE(WaitFor([&] { return !(login = desktop.WindowOfSize(380, 250)).isEmpty(); }, 5000));
  const qint64 mapped = clock.elapsed();
  EXPECT_LT(mapped, 1000);
  for (auto& [id, g] : desktop.PelmoraWindows()) {
    if (id == login) {
      EXPECT_TRUE(g.x == 50 && g.y == 50) << g.x << "," << g.y;
    }
  }

  // While the connects run the window is painted (its controls, not one plain colour) and
  // answers the desktop's liveness pings, before and after input is waiting.
  auto answersPing = [&] {
    QProcess ping;
    ping.setProcessEnvironment(desktop.Env());
    ping.start(BuildDir() + "/tests/pelmora-xtool", {"ping", login});
    return ping.waitForFinished(5000) && ping.exitStatus() == QProcess::NormalExit &&
           ping.exitCode() == 0;
  };
  Sleep(500);
  EXPECT_GT(desktop.Run(BuildDir() + "/tests/pelmora-xtool", {"colors", "50", "50", "380", "250"})
                .toInt(),
            8);
  EXPECT_TRUE(answersPing());

  // A click into the account box, a key, then "登录" by keyboard (Tab to the password box, Tab
  // to the button, space). Handled, they write the profile.
  desktop.Click(50 + 185 + 120, 50 + 21 + 16);
  desktop.Type("x");
  desktop.Xdo({"key", "--delay", "30", "Tab", "Tab", "space"});
  EXPECT_TRUE(answersPing());
  const qint64 inputSent = clock.elapsed();
  ASSERT_LT(inputSent, 10000) << "the input must come while the first connect still runs";

  // Nothing is handled before both connects have given up (10 s each).
  qint64 handled = -1;
  WaitFor(
      [&] {
        if (ReadAll(config) == stored) return false;
        handled = clock.elapsed();
        return true;
      },
      40000);
  ASSERT_GE(handled, 0) << "the input was never handled";
  EXPECT_GE(handled, 20000);
  EXPECT_LT(handled, 30000);
  // The boxes were filled from the profile before the key went into the account box.
  EXPECT_EQ(ReadAll(config), "[\xC5\xE4\xD6\xC3]\r\nuser=demox\r\npwd=123456\r\n");
  std::printf("login window mapped after %lld ms, input handled after %lld ms\n",
              static_cast<long long>(mapped), static_cast<long long>(handled));

  // And the window goes on working: closing it ends the program.
  desktop.Close(login);
  ASSERT_TRUE(client.waitForFinished(10000));
  EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
}

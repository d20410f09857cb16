// The whole program as a user meets it: a real X server (Xvfb), the stand-in service and the
// client as separate processes, real typing, clicks and drag-and-drop through X, and the
// bytes that end up in files and on the wire.

#include <sys/stat.h>

#include "desktop/desktop.h"
#include "service/messages.h"
#include "service/passworddigest.h"
#include "standin.h"

using namespace pelmora::desktop;

TEST_F(DesktopTest, LoginDropQuerySaveAndClose) {
  const QString numbers = programDir.filePath("numbers.txt");
  const std::string numberBytes = "13800138000\r\n13910001234\r\n\r\n15012345678\r\n";
  {
    QFile f(numbers);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(numberBytes.data(), qint64(numberBytes.size()));
  }

  for (auto& [id, g] : desktop.PelmoraWindows()) {
    if (id != login) continue;
    EXPECT_TRUE(g.x == 50 && g.y == 50) << g.x << "," << g.y;
  }
  desktop.Screenshot(BuildDir() + "/screenshots/login.png");

  // Account and password, then "登录" at its place.
  LogIn("demo", "123456");

  QString work;
  ASSERT_TRUE(WaitFor([&] { return !(work = desktop.WindowOfSize(537, 510)).isEmpty(); }, 10000));
  EXPECT_TRUE(desktop.WindowOfSize(380, 250).isEmpty());  // the login window is hidden
  for (auto& [id, g] : desktop.PelmoraWindows()) {
    if (id != work) continue;
    EXPECT_TRUE(g.x == 50 && g.y == 50) << g.x << "," << g.y;
  }

  // Drop the number file on the list from another program.
  DropFile(numbers);

  desktop.Click(50 + 376 + 64, 50 + 24 + 16);  // 开始查询
  Sleep(3 * 800 + 1500);
  desktop.Screenshot(BuildDir() + "/screenshots/query.png");
  // The query window alone, as the README shows it.
  desktop.Screenshot(BuildDir() + "/screenshots/querywindow.png", {50, 50, 537, 510});
  desktop.Click(50 + 379 + 62, 50 + 94 + 20);  // 保存查询结果
  Sleep(1000);

  desktop.Run(BuildDir() + "/tests/pelmora-xtool", {"close", work});
  ASSERT_TRUE(client.waitForFinished(10000));
  EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);

  // Result files beside the program: each number under the status the service gave it.
  std::map<std::string, std::string> expected;
  for (const char* n : {"13800138000", "13910001234", "15012345678"})
    expected[pelmora::sim::StatusFileName(n)] += std::string(n) + "\r\n";
  for (const std::string& name : pelmora::sim::AllResultFileNames())
    EXPECT_EQ(ReadAll(programDir.filePath(QString::fromStdString(name))), expected[name]) << name;

  // The profile holds what was typed, private to its owner.
  const QString config = programDir.filePath(QString::fromUtf8("配置"));
  EXPECT_EQ(ReadAll(config), "[\xC5\xE4\xD6\xC3]\r\nuser=demo\r\npwd=123456\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(config).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Every byte the service received, on both channels.
  using namespace pelmora::service;
  EXPECT_EQ(Received(log, "command"),
            LoginRequest("demo", "123456") + QueryRequest("demo", "123456", "13800138000") +
                QueryRequest("demo", "123456", "13910001234") +
                QueryRequest("demo", "123456", "15012345678") + LeaveNotice("demo"));
  EXPECT_EQ(Received(log, "notice"),
            NoticeRequest() + QueryNotice() + QueryNotice() + QueryNotice());
}

TEST_F(DesktopTest, RegisterANewAccountAndLogInWithIt) {
  desktop.Click(50 + 136 + 40, 50 + 112 + 16);  // 注册
  QString reg;
  ASSERT_TRUE(WaitFor([&] { return !(reg = desktop.WindowOfSize(255, 284)).isEmpty(); }, 5000));
  Sleep(300);
  const int boxes[] = {11, 59, 107, 155};
  const char* texts[] = {"newuser", "secret", "secret", "12345678"};
  for (int i = 0; i < 4; ++i) {
    desktop.Click(50 + 41 + 88, 50 + boxes[i] + 16);
    desktop.Type(texts[i]);
  }
  desktop.Screenshot(BuildDir() + "/screenshots/register.png");
  desktop.Click(50 + 48 + 72, 50 + 208 + 20);  // 注册: the answer comes in a message box
  Sleep(1000);
  desktop.Screenshot(BuildDir() + "/screenshots/register-answer.png");
  desktop.Xdo({"key", "Return"});
  Sleep(300);
  desktop.Close(reg);
  ASSERT_TRUE(WaitFor([&] { return desktop.WindowOfSize(255, 284).isEmpty(); }, 5000));

  LogIn("newuser", "secret");
  QString work;
  ASSERT_TRUE(WaitFor([&] { return !(work = desktop.WindowOfSize(537, 510)).isEmpty(); }, 10000));
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));

  using namespace pelmora::service;
  EXPECT_EQ(Received(log, "command"),
            RegisterRequest("newuser", PasswordDigest("secret"), "12345678") +
                LoginRequest("newuser", "secret") + LeaveNotice("newuser"));
}

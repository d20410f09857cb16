// The program on a high-density screen (QT_SCALE_FACTOR=2): every window twice its size at twice
// its place, and one picture of each in build/screenshots/ to look at.

#include "desktop/desktop.h"
#include "service/messages.h"

using namespace pelmora::desktop;

namespace {

class ScaleTest : public DesktopTest {
 protected:
  void Prepare() override {
    scale = 2;
    desktop.screen = QStringLiteral("1280x1200x24");
    clientEnv.insert("QT_SCALE_FACTOR", "2");
  }
  // The window's geometry on the screen, in device pixels.
  Geometry Place(const QString& window) const {
    for (auto& [id, g] : desktop.PelmoraWindows())
      if (id == window) return g;
    return {};
  }
  void ExpectTwice(const QString& window, int w, int h) const {
    const Geometry g = Place(window);
    EXPECT_EQ(g.x, 2 * 50);
    EXPECT_EQ(g.y, 2 * 50);
    EXPECT_EQ(g.w, 2 * w);
    EXPECT_EQ(g.h, 2 * h);
  }
  void Shot(const char* name, int w, int h) const {
    const QString path = BuildDir() + "/screenshots/" + name;
    QFile::remove(path);
    desktop.Screenshot(path, {100, 100, 2 * w, 2 * h});
    EXPECT_TRUE(QFile::exists(path)) << name;
  }
  void Click(int x, int y) const { desktop.Click(2 * (50 + x), 2 * (50 + y)); }
};

TEST_F(ScaleTest, EveryWindowIsTwiceItsSizeAtTwiceItsPlace) {
  ExpectTwice(login, 380, 250);
  Shot("scale2-login.png", 380, 250);

  Click(136 + 40, 112 + 16);  // 注册
  QString reg;
  ASSERT_TRUE(WaitFor([&] { return !(reg = desktop.WindowOfSize(510, 568)).isEmpty(); }, 5000));
  Sleep(300);
  ExpectTwice(reg, 255, 284);
  const int boxes[] = {11, 59, 107, 155};
  const char* texts[] = {"newuser", "secret", "secret", "12345678"};
  for (int i = 0; i < 4; ++i) {
    Click(41 + 88, boxes[i] + 16);
    desktop.Type(texts[i]);
  }
  Shot("scale2-register.png", 255, 284);
  desktop.Close(reg);
  ASSERT_TRUE(WaitFor([&] { return desktop.WindowOfSize(510, 568).isEmpty(); }, 5000));

  LogIn("demo", "123456");
  QString work;
  ASSERT_TRUE(WaitFor([&] { return !(work = desktop.WindowOfSize(1074, 1020)).isEmpty(); }, 30000));
  ExpectTwice(work, 537, 510);
  const QString numbers = programDir.filePath("numbers.txt");
  {
    QFile f(numbers);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("13800138000\r\n13910001234\r\n15012345678\r\n");
  }
  DropFile(numbers);         // lands inside the list at either scale
  Click(376 + 64, 24 + 16);  // 开始查询
  Sleep(3 * 800 + 1500);
  Shot("scale2-query.png", 537, 510);

  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
  // The clicks and typing at the scaled places reached the right controls.
  using namespace pelmora::service;
  EXPECT_EQ(Received(log, "command"),
            LoginRequest("demo", "123456") + QueryRequest("demo", "123456", "13800138000") +
                QueryRequest("demo", "123456", "13910001234") +
                QueryRequest("demo", "123456", "15012345678") + LeaveNotice("demo"));
}

}  // namespace

// What a screen reader announces: every edit box by its caption and the number list by what it
// holds, read back through the accessibility bus from the running program.

#include "desktop/atspi.h"

using namespace pelmora::desktop;

namespace {

class AccessTest : public DesktopTest {
 protected:
  void Prepare() override {
    if (!bus.Start()) GTEST_SKIP() << "no D-Bus session or accessibility bus launcher";
    clientEnv.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  }

  // The objects of the program's window that holds an object at `place`, once there.
  std::vector<Accessible> WindowWith(const QRect& place) {
    std::vector<Accessible> window;
    WaitFor(
        [&] {
          const auto all = bus.Objects("pelmora");
          for (const Accessible& a : all) {
            if (a.place != place || a.role.isEmpty()) continue;
            window.clear();
            for (const Accessible& b : all)
              if (b.window == a.window) window.push_back(b);
            return true;
          }
          return false;
        },
        30000);
    return window;
  }

  AccessibilityBus bus;
};

struct Box {
  QRect place;
  const char* roles;  // the roles it may have (toolkit versions differ in the finer ones)
  const char* name;
  const char* description;
};

// Each box of the window, found by its place, with the name and description it is announced by.
void ExpectBoxes(const std::vector<Accessible>& window, const std::vector<Box>& boxes) {
  ASSERT_FALSE(window.empty());
  for (const Box& box : boxes) {
    int found = 0;
    for (const Accessible& a : window) {
      if (a.place != box.place) continue;
      ++found;
      EXPECT_TRUE(QString::fromUtf8(box.roles).split('|').contains(a.role)) << a.role.toStdString();
      EXPECT_EQ(a.name, QString::fromUtf8(box.name)) << a.name.toStdString();
      EXPECT_EQ(a.description, QString::fromUtf8(box.description)) << a.description.toStdString();
    }
    EXPECT_EQ(found, 1) << box.name << " at " << box.place.x() << "," << box.place.y();
  }
}

TEST_F(AccessTest, EditBoxesAndTheNumberListAreAnnouncedByWhatTheyHold) {
  ExpectBoxes(WindowWith({185, 69, 160, 32}),
              {{{185, 21, 160, 32}, "text", "账号", ""},
               {{185, 69, 160, 32}, "text|password text", "密码", ""}});

  desktop.Click(50 + 136 + 40, 50 + 112 + 16);  // 注册
  ExpectBoxes(WindowWith({41, 155, 176, 32}),
              {{{41, 11, 176, 32}, "text", "账号", ""},
               {{41, 59, 176, 32}, "text", "密码", ""},
               {{41, 107, 176, 32}, "text", "密码", "再次输入上面的密码"},
               {{41, 155, 176, 32}, "text", "QQ号", ""}});
  QString reg = desktop.WindowOfSize(255, 284);
  ASSERT_FALSE(reg.isEmpty());
  desktop.Close(reg);
  ASSERT_TRUE(WaitFor([&] { return desktop.WindowOfSize(255, 284).isEmpty(); }, 5000));

  LogIn("demo", "123456");
  ExpectBoxes(WindowWith({8, 6, 328, 472}), {{{8, 6, 328, 472},
                                              "tree|tree table|table|list|list box",
                                              "手机号列表",
                                              "将号码文件拖放到列表中"}});
}

// The toolkit's own texts are Chinese too: the OK button of a message box reads "确定", whatever
// the locale the program was started in.
class EnglishDesktopTest : public AccessTest {
 protected:
  void Prepare() override {
    AccessTest::Prepare();
    clientEnv.insert("LANG", "en_US.UTF-8");
    clientEnv.insert("LANGUAGE", "en_US");
  }
};

TEST_F(EnglishDesktopTest, MessageBoxButtonReadsChinese) {
  desktop.Click(50 + 136 + 40, 50 + 112 + 16);  // 注册
  ASSERT_TRUE(WaitFor([&] { return !desktop.WindowOfSize(255, 284).isEmpty(); }, 5000));
  Sleep(300);
  desktop.Click(50 + 48 + 72, 50 + 208 + 20);  // 注册 with every box empty: a message box

  QStringList buttons;
  WaitFor(
      [&] {
        buttons.clear();
        for (const Accessible& a : bus.Objects("pelmora"))
          if (a.role == "push button") buttons << a.name;
        return buttons.contains(QStringLiteral("确定"));
      },
      10000);
  EXPECT_TRUE(buttons.contains(QStringLiteral("确定"))) << buttons.join(',').toStdString();
  EXPECT_FALSE(buttons.contains(QStringLiteral("OK"))) << buttons.join(',').toStdString();
}

}  // namespace

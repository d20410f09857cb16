// The real program against a stand-in whose connections go away: the service closes both
// channels and is down for a while (the run goes on once it is back), the account runs out of
// points (the run pauses until it has points again), and the program is started before the
// service (the login works once it is up).

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "desktop/atspi.h"
#include "desktop/results.h"
#include "service/messages.h"
#include "standin.h"

using namespace pelmora::desktop;

namespace {

// Numbers the stand-in knows, of several statuses.
std::vector<std::string> Numbers(int n) {
  std::vector<std::string> numbers;
  for (int i = 0; i < n; ++i) numbers.push_back(std::to_string(13800138000LL + i * 7919));
  return numbers;
}

// The numbers of the query requests in the command log, in the order they came.
std::vector<std::string> Queried(const std::string& commands) {
  std::vector<std::string> tels;
  for (size_t at = commands.find("&tel="); at != std::string::npos;
       at = commands.find("&tel=", at + 1))
    tels.push_back(commands.substr(at + 5, 11));
  return tels;
}

std::string Notices(int queries) {
  std::string bytes = pelmora::service::NoticeRequest();
  for (int i = 0; i < queries; ++i) bytes += pelmora::service::QueryNotice();
  return bytes;
}

class ConnectionTest : public DesktopTest {
 protected:
  // The message boxes on the screen (titled 提示).
  QStringList Boxes() const {
    return desktop.Xdo({"search", "--onlyvisible", "--name", QString::fromUtf8("^提示$")})
        .split('\n', Qt::SkipEmptyParts);
  }
};

class ClosingServiceTest : public ConnectionTest {
 protected:
  // After the fourth reply (the login answer and three query answers) both channels are closed
  // and the service is down for 3 s.
  void Prepare() override { simArgs = {"--close-after", "4", "--down-ms", "3000"}; }
};

// No box; nothing is sent while the service is down; once it is back the run goes on with the
// fourth number, each number sent once, and every number is saved under its own status.
TEST_F(ClosingServiceTest, TheRunGoesOnOnceTheServiceIsBackAndTheAnswersAreSaved) {
  const std::vector<std::string> numbers = {"13800138000", "13910001234", "15012345678",
                                            "18602112345", "13700137000", "13312345670"};
  const QString path = programDir.filePath("numbers.txt");
  ASSERT_NO_FATAL_FAILURE(WriteNumberFile(path, numbers));
  const auto expected = ExpectedResults(numbers, [](size_t) { return false; });

  const QString work = StartRun(path);
  ASSERT_FALSE(work.isEmpty()) << Report();
  // Three answers, the outage, a try 1 s, 3 s or 7 s after the close, three more numbers.
  ASSERT_TRUE(WaitFor([&] { return Queried(Received(log, "command")).size() == 6; }, 30000))
      << Report();
  EXPECT_TRUE(Boxes().isEmpty());
  ASSERT_TRUE(SaveUntilFilesAre(desktop, QDir(programDir.path()), expected, 10000));
  EXPECT_TRUE(Boxes().isEmpty());
  EXPECT_EQ(Queried(Received(log, "command")), numbers);
  std::string sent = pelmora::service::LoginRequest("demo", "123456");
  for (const std::string& n : numbers) sent += pelmora::service::QueryRequest("demo", "123456", n);
  EXPECT_EQ(Received(log, "command"), sent);
  // The announcement once; a notice for each query sent while the notice channel was up (it
  // comes back on its own schedule).
  const std::string notices = Received(log, "notice");
  EXPECT_GE(notices.size(), Notices(3).size());
  EXPECT_LE(notices.size(), Notices(6).size());
  EXPECT_EQ(notices, Notices(int((notices.size() - Notices(0).size()) / 4)));
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  ExpectFiles(QDir(programDir.path()), expected);
}

// The service goes down for 5 s while the 10th of 30 queries waits for its answer (it refuses
// that query at once, "系统繁忙", and its true answer, 300 ms later, never goes out): no box; a
// screen reader reads on the panel that the connection is being made again; every number but
// the 10th is saved under its own status, the 10th in 无结果.txt; no number is sent twice.
class OutageTest : public ConnectionTest {
 protected:
  void Prepare() override {
    simArgs = {"--double-every", "10", "--delay",   "300",
               "--close-after",  "11", "--down-ms", "5000"};
    if (!bus.Start()) GTEST_SKIP() << "no D-Bus session or accessibility bus launcher";
    clientEnv.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  }
  // The panel's state line: the label 118 pixels under the bar named 查询进度.
  bool FindStateLine() {
    return WaitFor(
        [&] {
          const std::vector<Accessible> objects = bus.Objects("pelmora");
          for (const Accessible& bar : objects) {
            if (bar.name != QString::fromUtf8("查询进度")) continue;
            for (const Accessible& a : objects)
              if (a.window == bar.window && a.role == "label" &&
                  a.place.topLeft() - bar.place.topLeft() == QPoint(0, 118)) {
                state = a;
                return true;
              }
          }
          return false;
        },
        30000);
  }
  AccessibilityBus bus;
  Accessible state;
};

TEST_F(OutageTest, AnOutageAtTheTenthOfThirtyQueries) {
  const std::vector<std::string> numbers = Numbers(30);
  const QString path = programDir.filePath("numbers.txt");
  ASSERT_NO_FATAL_FAILURE(WriteNumberFile(path, numbers));
  const auto expected = ExpectedResults(numbers, [](size_t i) { return i == 9; });

  const QString work = OpenQueryWindow();
  ASSERT_FALSE(work.isEmpty()) << Report();
  ASSERT_TRUE(FindStateLine());
  DropFile(path);
  desktop.Click(50 + 376 + 64, 50 + 24 + 16);  // 开始查询
  const QString reconnecting = QString::fromUtf8("连接已断开，正在重新连接…");
  QString read;
  ASSERT_TRUE(WaitFor(
      [&] {
        read = bus.NameOf(state);
        return read == reconnecting;
      },
      30000))
      << read.toStdString();
  // Read while the service is down: nothing goes out meanwhile.
  EXPECT_EQ(Queried(Received(log, "command")).size(), 10u);
  desktop.Screenshot(BuildDir() + "/screenshots/reconnecting.png", {50, 50, 537, 510});
  EXPECT_TRUE(Boxes().isEmpty());
  ASSERT_TRUE(WaitFor([&] { return Queried(Received(log, "command")).size() == 30; }, 60000))
      << Report();
  ASSERT_TRUE(SaveUntilFilesAre(desktop, QDir(programDir.path()), expected, 10000));
  EXPECT_EQ(Queried(Received(log, "command")), numbers);
  EXPECT_TRUE(Boxes().isEmpty());
  EXPECT_EQ(bus.NameOf(state), QString::fromUtf8("查询完成"));
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  ExpectFiles(QDir(programDir.path()), expected);
}

// The account has points for five queries; the sixth and the next two are refused (点数不足),
// then the run pauses. 20 s after the sixth query the account is topped up (SIGUSR1 to the
// stand-in). The run goes on by itself (asking again every 3 s, the setting the tests shorten the
// 5 minutes with), or, with the program's own 5 minutes, after a click on 开始查询. At most
// three refusals come before the pause (and, paused, nothing but the sixth number again); every
// number is saved under its own status, none answered twice.
class PointsTest : public ConnectionTest, public ::testing::WithParamInterface<bool> {
 protected:
  void Prepare() override {
    simArgs = {"--points", "5", "--top-up", "100"};
    if (!GetParam()) clientEnv.insert("PELMORA_TEST_POINTS_RETRY_MS", "3000");
  }
};

TEST_P(PointsTest, PointsRunningOutPauseTheRunUntilTopUp) {
  const bool byClick = GetParam();
  const std::vector<std::string> numbers = Numbers(12);
  const QString path = programDir.filePath("numbers.txt");
  ASSERT_NO_FATAL_FAILURE(WriteNumberFile(path, numbers));
  const auto expected = ExpectedResults(numbers, [](size_t) { return false; });

  const QString work = StartRun(path);
  ASSERT_FALSE(work.isEmpty()) << Report();
  ASSERT_TRUE(WaitFor([&] { return Queried(Received(log, "command")).size() >= 6; }, 30000))
      << Report();
  Sleep(20000);
  const std::vector<std::string> beforeTopUp = Queried(Received(log, "command"));
  ASSERT_EQ(::kill(pid_t(sim.processId()), SIGUSR1), 0);
  // Three refused, then the sixth again and again, every 3 s (not at all by the program's
  // own 5 minutes).
  ASSERT_GE(beforeTopUp.size(), 8u);
  EXPECT_EQ(std::vector(beforeTopUp.begin(), beforeTopUp.begin() + 8),
            std::vector(numbers.begin(), numbers.begin() + 8));
  for (size_t i = 8; i < beforeTopUp.size(); ++i) EXPECT_EQ(beforeTopUp[i], numbers[5]) << i;
  if (byClick) {
    EXPECT_EQ(beforeTopUp.size(), 8u);
  } else {
    EXPECT_GE(beforeTopUp.size(), 10u);
    EXPECT_LE(beforeTopUp.size(), 15u);
  }
  Sleep(300);
  if (byClick) desktop.Click(50 + 376 + 64, 50 + 24 + 16);  // 开始查询
  ASSERT_TRUE(SaveUntilFilesAre(desktop, QDir(programDir.path()), expected, 30000))
      << Report() << "\nqueried: " <<
      [&] {
        std::string all;
        for (const std::string& n : Queried(Received(log, "command"))) all += n + " ";
        return all;
      }()
      << "\nno result: " << ReadAll(programDir.filePath(QString::fromUtf8("无结果.txt")));
  // After the top-up: the refused rows again from the first, in list order, then the rest, each
  // once (the sixth was answered by the first ask after the top-up). Every ask from the ninth
  // query up to that one is of the sixth number: a retry may also have come between the reading
  // above and the top-up.
  const std::vector<std::string> all = Queried(Received(log, "command"));
  ASSERT_GT(all.size(), beforeTopUp.size());
  size_t last = 8;  // the last ask of the sixth number
  while (last + 1 < all.size() && all[last + 1] == numbers[5]) ++last;
  EXPECT_GE(last + 1, beforeTopUp.size());
  std::vector<std::string> after(all.begin() + std::ptrdiff_t(last), all.end());
  EXPECT_EQ(after, std::vector(numbers.begin() + 5, numbers.end()));
  EXPECT_TRUE(Boxes().isEmpty());
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  ExpectFiles(QDir(programDir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(ByItselfOrByAClick, PointsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "AfterAClick" : "ByItself");
                         });

// The program is started 5 s before the service: the login window is there at once, 登录 is
// clicked while nothing listens, and the login goes out, and works, once the service is up; the
// announcement is asked for once, when the notice channel first connects.
class EarlyStartTest : public ConnectionTest {
 protected:
  void Prepare() override { simLater = true; }
};

TEST_F(EarlyStartTest, TheLoginWorksOnceTheServiceIsUp) {
  LogIn("demo", "123456");
  Sleep(4500);
  ASSERT_TRUE(StartSim());
  QString work;
  ASSERT_TRUE(WaitFor([&] { return !(work = desktop.WindowOfSize(537, 510)).isEmpty(); }, 30000))
      << Report();
  EXPECT_EQ(Received(log, "command"), pelmora::service::LoginRequest("demo", "123456"));
  EXPECT_TRUE(WaitFor([&] { return !Received(log, "notice").empty(); }, 20000));
  Sleep(1000);
  EXPECT_EQ(Received(log, "notice"), pelmora::service::NoticeRequest());
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
}

}  // namespace

// The program's query window (made with `desktop`) on a session bus of the test's own
// (support/dbus): its run's progress on a launcher's taskbar entry, and a notification when a
// run ends or stops while the user looks elsewhere; against a service on loopback.
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "checking/list/numberlist.h"
#include "checking/window/querywindow.h"
#include "platform/codepage.h"
#include "platform/notification.h"
#include "platform/wait.h"
#include "service/messages.h"
#include "support/boxwatcher.h"
#include "support/dbus/desktopservices.h"
#include "support/dbus/sessionbus.h"
#include "support/loopback_server.h"
#include "support/statuswords.h"
#include "support/windowonloopback.h"

using namespace pelmora;
using pelmora::testing::BoxWatcher;
using pelmora::testing::kStatusWords;
using pelmora::testing::LauncherListener;
using pelmora::testing::NotificationServer;
using pelmora::testing::ProgramSessionBus;
using pelmora::testing::QueryAnswer;
using pelmora::testing::RoundTrip;
using pelmora::testing::RowOfQuery;
using pelmora::testing::SpinUntil;
using pelmora::testing::TempDir;
using pelmora::testing::WindowOnLoopback;

namespace {

// The sleep inhibitor of a desktop window asks the system bus's login manager when the session
// bus has no portal: here the system bus is an address where nothing listens, so that the
// machine's own is never asked.
class NoSystemBus : public ::testing::Environment {
 public:
  void SetUp() override {
    dir = std::make_unique<TempDir>();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir->filePath("none").toUtf8());
  }
  void TearDown() override { dir.reset(); }
  std::unique_ptr<TempDir> dir;
};
[[maybe_unused]] ::testing::Environment* const kNoSystemBus =
    ::testing::AddGlobalTestEnvironment(new NoSystemBus);

constexpr long long kFirstNumber = 13700000000;

// Row r's answer: the status value r % 7, 6 being a refusal.
std::string AnswerTo(const std::string& request) {
  const int row = RowOfQuery(request, kFirstNumber);
  if (row % 7 == 6) return "{\"code\":3,\"msg\":\"busy\"}";
  return QueryAnswer(std::to_string(row % 7));
}

// What a notification's body says of the first `ended` of `rows` rows: the rows done, then the
// count of each status word and of the rows without one, two to a line.
QString BodyOf(const checking::NumberList& list, int ended, int rows) {
  int counts[7] = {};
  for (int row = 0; row < ended; ++row) {
    const std::string status = list.GetCell(row, checking::kStatusColumn);
    int word = 0;
    while (word < 6 && status != kStatusWords[word]) ++word;
    ++counts[word];
  }
  QString body = QString::fromUtf8("已查询 %1 / %2\n").arg(ended).arg(rows);
  for (int word = 0; word < 7; ++word)
    body += (word < 6 ? platform::GbkToQString(kStatusWords[word]) : QString::fromUtf8("无结果")) +
            QStringLiteral(" %1").arg(counts[word]) +
            (word == 6       ? ""
             : word % 2 == 1 ? "\n"
                             : "  ");
  return body;
}

bool MakeActive(QWidget* widget) {
  widget->activateWindow();
  return QTest::qWaitForWindowActive(widget);
}

}  // namespace

class DesktopWindowTest : public WindowOnLoopback {
 protected:
  void SetUp() override {
    ConnectChannels();
    if (HasFatalFailure()) return;
    service.command.onData = AnswerTo;
    NewWindow(/*desktop=*/true);
    elsewhere.setWindowTitle(QStringLiteral("elsewhere"));
    elsewhere.show();
  }
  // `rows` more numbers after those of the list.
  void Import(int rows) { ImportNumbers(rows, kFirstNumber); }
  // After everything the program has sent on the session bus so far, a notification of the
  // test's own; returns once the service has it (and so everything sent before it).
  static bool Fence(NotificationServer& server) {
    platform::ShowDesktopNotification(QStringLiteral("fence"), QString());
    return SpinUntil(
        [&] {
          return !server.calls.empty() && server.calls.back().summary == QStringLiteral("fence");
        },
        20000);
  }
  void CloseConnectionAtRow(int row) {
    service.command.onData = [this, row](const std::string& request) {
      if (request.find(std::to_string(kFirstNumber + row)) == std::string::npos)
        return AnswerTo(request);
      QTimer::singleShot(0, window, [this] { service.command.CloseClient(); });
      return std::string();
    };
  }

  QWidget elsewhere;  // where the user looks instead of the query window
  platform::ScopedWaitScale fast{0.1};
};

// A finished run: the progress rises in steps of one row to the whole while the run goes on,
// and is taken off at its end. A run whose connection is lost at its 11th row keeps it on while
// the connection is made again, and goes on to the whole.
TEST_F(DesktopWindowTest, TheTaskbarEntryShowsTheRunRisingToTheWholeThenNothing) {
  LauncherListener launcher;
  ASSERT_TRUE(launcher.Listen());
  constexpr int kRows = 20;
  Import(kRows);
  const auto visible = [](const LauncherListener::Update& u) {
    return u.properties.value(QStringLiteral("progress-visible")).toBool();
  };
  const auto progress = [](const LauncherListener::Update& u) {
    return u.properties.value(QStringLiteral("progress")).toDouble();
  };
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  ASSERT_TRUE(SpinUntil(
      [&] { return !launcher.updates.empty() && !visible(launcher.updates.back()); }, 20000));
  int between = 0;
  for (std::size_t i = 0; i < launcher.updates.size(); ++i) {
    const LauncherListener::Update& u = launcher.updates[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(u.application, QStringLiteral("application://pelmora.desktop"));
    EXPECT_EQ(visible(u), i + 1 < launcher.updates.size());
    const double rows = progress(u) * kRows;
    EXPECT_LT(std::abs(rows - std::round(rows)), 1e-9);  // a whole number of rows
    if (i > 0) {
      EXPECT_GE(progress(u), progress(launcher.updates[i - 1]));
    }
    if (progress(u) > 0 && progress(u) < 1) ++between;
  }
  EXPECT_GE(between, 2);
  ASSERT_GE(launcher.updates.size(), 2u);
  EXPECT_EQ(progress(launcher.updates[launcher.updates.size() - 2]), 1.0);

  const std::size_t firstRun = launcher.updates.size();
  Reconnecting();
  NewWindow(/*desktop=*/true);
  Import(kRows);
  CloseConnectionAtRow(10);
  BoxWatcher boxes;
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  ASSERT_TRUE(SpinUntil([&] { return !visible(launcher.updates.back()); }, 20000));
  ASSERT_GT(launcher.updates.size(), firstRun + 1);
  EXPECT_LT(progress(launcher.updates[firstRun]), 0.5);  // started again
  for (std::size_t i = firstRun; i + 1 < launcher.updates.size(); ++i)
    EXPECT_TRUE(visible(launcher.updates[i])) << i;
  EXPECT_EQ(progress(launcher.updates[launcher.updates.size() - 2]), 1.0);
  EXPECT_EQ(service.command.connections(), 2);
  EXPECT_TRUE(boxes.seen.empty());
}

// One notification for each end and each wait: the run finished; a run paused when the
// account has no points (three refusals of 点数不足), then finished after a top-up and a click;
// a run whose connection is down for ten minutes (at a hundredth of the time), once, then
// finished once the service is back. Each with the counts of the rows its run had ended.
TEST_F(DesktopWindowTest, EachEndIsToldOnceWhileTheWindowIsNotActive) {
  NotificationServer server;
  ASSERT_TRUE(server.Serve());
  Reconnecting();
  NewWindow(/*desktop=*/true);
  constexpr int kRows = 9;
  Import(kRows);
  ASSERT_TRUE(MakeActive(&elsewhere));
  ASSERT_FALSE(window->isActiveWindow());
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  ASSERT_TRUE(SpinUntil([&] { return !server.calls.empty(); }, 20000));
  const QString finished = BodyOf(window->numberList(), kRows, kRows);

  // From the fourth row on: 点数不足.
  bool empty = true;
  service.command.onData = [&](const std::string& request) {
    if (!empty || RowOfQuery(request, kFirstNumber) < 3) return AnswerTo(request);
    return "{\"code\":2,\"msg\":\"" + std::string(service::words::kNoPoints) + "\"}";
  };
  BoxWatcher boxes;
  // Paused: a click asks the fourth row at once (the account has points again) and starts no
  // second run; the click that started the run returns once it is over.
  QString paused;
  int runsWhilePaused = -1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!empty || server.calls.size() != 2) return;
    paused = BodyOf(window->numberList(), 6, kRows);
    runsWhilePaused = window->queryRun().runs();
    empty = false;
    QTest::mouseClick(window->按钮1, Qt::LeftButton);
  });
  poll.start(10);
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  EXPECT_EQ(runsWhilePaused, 1);
  ASSERT_TRUE(SpinUntil([&] { return server.calls.size() == 3; }, 20000));

  {
    const platform::ScopedWaitScale hundredth(0.01);
    service.command.onData = [this](const std::string& request) {
      if (RowOfQuery(request, kFirstNumber) != 3) return AnswerTo(request);
      QTimer::singleShot(0, window, [this] {
        service.command.StopListening();
        service.command.CloseClient();
      });
      return std::string();
    };
    // Told once the connection has been down ten minutes (6 s here); nothing more within the
    // next half second; then the service is back.
    QString down;
    int doneWhenTold = -1;
    std::size_t callsLater = 0;
    QObject::disconnect(&poll, nullptr, nullptr, nullptr);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!down.isEmpty() || server.calls.size() != 4) return;
      doneWhenTold = window->progress().done();
      down = BodyOf(window->numberList(), 4, kRows);
      QTimer::singleShot(500, window, [&] {
        callsLater = server.calls.size();
        service.command.onData = AnswerTo;
        service.command.ListenAgain();
      });
    });
    QTest::mouseClick(window->按钮1, Qt::LeftButton);
    poll.stop();
    EXPECT_EQ(doneWhenTold, 4);
    EXPECT_EQ(callsLater, 4u);  // once per outage
    ASSERT_TRUE(Fence(server));
    ASSERT_EQ(server.calls.size(), 6u);
    EXPECT_EQ(server.calls[3].summary, QString::fromUtf8("连接已断开，正在重新连接…"));
    EXPECT_EQ(server.calls[3].body, down);
  }
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(server.calls[0].application, QStringLiteral("Pelmora"));
  EXPECT_EQ(server.calls[0].icon, QStringLiteral("pelmora"));
  EXPECT_EQ(server.calls[0].summary, QString::fromUtf8("查询完成"));
  EXPECT_EQ(server.calls[0].body, finished);
  EXPECT_EQ(server.calls[1].application, QStringLiteral("Pelmora"));
  EXPECT_EQ(server.calls[1].summary, QString::fromUtf8("点数不足，查询已暂停"));
  EXPECT_EQ(server.calls[1].body, paused);
  EXPECT_EQ(server.calls[2].summary, QString::fromUtf8("查询完成"));
  EXPECT_EQ(server.calls[2].body, finished);
  EXPECT_EQ(server.calls[4].summary, QString::fromUtf8("查询完成"));
  EXPECT_EQ(server.calls[4].body, BodyOf(window->numberList(), kRows, kRows));
}

// The user watching the window needs no telling; once the user looks elsewhere, the next run's
// end is told.
TEST_F(DesktopWindowTest, NothingIsToldWhileTheWindowIsActive) {
  NotificationServer server;
  ASSERT_TRUE(server.Serve());
  Import(5);
  ASSERT_TRUE(MakeActive(window));
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  ASSERT_TRUE(window->isActiveWindow());
  ASSERT_EQ(window->progress().state(), checking::RunProgress::State::Finished);
  ASSERT_TRUE(MakeActive(&elsewhere));
  Import(5);
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  ASSERT_TRUE(Fence(server));
  ASSERT_EQ(server.calls.size(), 2u);
  EXPECT_EQ(server.calls[0].body, BodyOf(window->numberList(), 10, 10));
}

// Without a notification service the end goes untold, and is not kept for a service that
// comes later; the next run's end is told to it.
TEST_F(DesktopWindowTest, NothingIsToldWithoutANotificationService) {
  const QDBusConnection bus = ProgramSessionBus();
  ASSERT_TRUE(bus.isConnected());
  const QString name = QStringLiteral("org.freedesktop.Notifications");
  ASSERT_TRUE(SpinUntil([&] { return !bus.interface()->isServiceRegistered(name).value(); }));
  Import(5);
  ASSERT_TRUE(MakeActive(&elsewhere));
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  ASSERT_EQ(window->progress().state(), checking::RunProgress::State::Finished);
  ASSERT_TRUE(RoundTrip(bus));  // the bus has had the notification, if any
  NotificationServer server;
  ASSERT_TRUE(server.Serve());
  Import(5);
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  ASSERT_TRUE(Fence(server));
  ASSERT_EQ(server.calls.size(), 2u);
  EXPECT_EQ(server.calls[0].body, BodyOf(window->numberList(), 10, 10));
}

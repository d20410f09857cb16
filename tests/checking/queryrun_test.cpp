#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <ostream>
#include <string_view>

#include "checking/journal/journalrecovery.h"
#include "checking/list/exportwait.h"
#include "checking/list/import.h"
#include "checking/list/numberlist.h"
#include "checking/run/queryrun.h"
#include "checking/window/numberlistview.h"
#include "checking/window/progressview.h"
#include "checking/window/querywindow.h"
#include "platform/inhibit.h"
#include "platform/wait.h"
#include "service/messages.h"
#include "support/boxwatcher.h"
#include "support/loopback_server.h"
#include "support/statuswords.h"
#include "support/windowonloopback.h"

using namespace pelmora;
using pelmora::testing::BoxWatcher;
using pelmora::testing::kStatusWords;
using pelmora::testing::QueryAnswer;
using pelmora::testing::Spin;
using pelmora::testing::SpinUntil;
using pelmora::testing::WindowOnLoopback;
using pelmora::testing::WriteBytes;

namespace {

const std::string kJsonFailed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败

// The answer for a number: place "P<number>", city "C", carrier "T", status its last digit
// modulo 6.
std::string AnswerFor(const std::string& tel) {
  return QueryAnswer(std::to_string((tel.back() - '0') % 6), "P" + tel);
}
// The same answer naming its number (phoneList[0].mobile).
std::string NamedAnswerFor(const std::string& tel) {
  std::string answer = AnswerFor(tel);
  answer.insert(answer.find("[{") + 2, "\"mobile\":\"" + tel + "\",");
  return answer;
}
std::pair<std::string, std::string> FilledBy(const std::string& tel) {
  return {"P" + tel + "CT", kStatusWords[(tel.back() - '0') % 6]};
}
const std::pair<std::string, std::string> kEmpty;

std::vector<std::pair<std::string, std::string>> AnswerCells(const checking::NumberList& list) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (int row = 0; row < list.RowCount(); ++row)
    rows.emplace_back(list.GetCell(row, 2), list.GetCell(row, 3));
  return rows;
}

std::vector<std::string> Tels(const std::string& stream) {
  // Splits the command stream into the tel values of its query requests.
  std::vector<std::string> tels;
  size_t pos = 0;
  while ((pos = stream.find("&tel=", pos)) != std::string::npos) {
    pos += 5;
    size_t end = stream.find("user=", pos);
    tels.push_back(stream.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
  }
  return tels;
}

}  // namespace

class QueryRunTest : public WindowOnLoopback {
 protected:
  void SetUp() override {
    service.notice.onData = [this](const std::string&) {
      return "\xCA\xA3\xD3\xE0\xB5\xE3\xCA\xFD\xA3\xBA" + std::to_string(--points);  // 剩余点数：N
    };
    WindowOnLoopback::SetUp();
  }
  void Import(const std::string& bytes) { ImportBytes(bytes); }

  int points = 100;
  platform::ScopedWaitScale fast{0.1};
};

TEST_F(QueryRunTest, RunSendsPacedRequestsAndFillsEachRowWithItsOwnAnswer) {
  Import("13800138000\r\n13900139001\r\n\r\n13700137002\r\n");
  std::vector<qint64> arrivals;
  QElapsedTimer clock;
  clock.start();
  service.command.onData = [&](const std::string& request) {
    arrivals.push_back(clock.elapsed());
    // The second number is refused: its row stays empty, the third's answer fills the third.
    if (arrivals.size() == 2) return std::string("{\"msg\":\"refused\"}");
    return AnswerFor(Tels(request).at(0));
  };
  QTest::mouseClick(window->按钮1, Qt::LeftButton);  // returns when the run is over

  const std::string expected = service::QueryRequest("demo", "123456", "13800138000") +
                               service::QueryRequest("demo", "123456", "13900139001") +
                               service::QueryRequest("demo", "123456", "13700137002");
  ASSERT_TRUE(service.command.WaitForBytes(expected.size()));
  EXPECT_EQ(service.command.received(), expected);
  ASSERT_TRUE(service.notice.WaitForBytes(12));
  EXPECT_EQ(service.notice.received(), "\xB2\xE9\xD1\xAF\xB2\xE9\xD1\xAF\xB2\xE9\xD1\xAF");
  ASSERT_EQ(arrivals.size(), 3u);
  for (size_t i = 1; i < arrivals.size(); ++i) EXPECT_GE(arrivals[i] - arrivals[i - 1], 75);

  ASSERT_TRUE(SpinUntil([&] { return !window->queryRun().answerAwaited(); }));
  EXPECT_EQ(AnswerCells(window->numberList()),
            (std::vector{FilledBy("13800138000"), kEmpty, FilledBy("13700137002")}));
  ASSERT_TRUE(SpinUntil([&] { return window->标签2->text().endsWith("97"); }));
  EXPECT_EQ(window->标签2->text(), QString::fromUtf8("剩余点数：97"));
}

// The end of the runs is told once, when the last one is over: an empty list, one run, and a
// run within a run (the second click during the first).
TEST_F(QueryRunTest, TheEndOfTheRunsIsToldOnce) {
  service.command.onData = [](const std::string& request) {
    return AnswerFor(Tels(request).at(0));
  };
  std::vector<checking::QueryRun::End> ends;
  QObject::connect(&window->queryRun(), &checking::QueryRun::Ended,
                   [&](checking::QueryRun::End why) { ends.push_back(why); });
  using End = checking::QueryRun::End;
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  EXPECT_EQ(ends, std::vector{End::Finished});
  Import("61\r\n62\r\n");
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  EXPECT_EQ(ends, (std::vector{End::Finished, End::Finished}));
  // The second click comes once the run's first query has gone out, whatever the machine's pace.
  bool clickedAgain = false;
  const QMetaObject::Connection again =
      QObject::connect(&window->queryRun(), &checking::QueryRun::QuerySent, window, [&](int) {
        if (std::exchange(clickedAgain, true)) return;
        QTimer::singleShot(0, window, [this] { QTest::mouseClick(window->按钮1, Qt::LeftButton); });
      });
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  QObject::disconnect(again);
  EXPECT_EQ(Tels(service.command.received()),
            (std::vector<std::string>{"61", "62", "61", "61", "62", "62"}));
  EXPECT_EQ(ends, (std::vector{End::Finished, End::Finished, End::Finished}));
}

// A query goes out only when the gate lets it (the window's gate: every answer is in the
// journal): closed after the first answer, nothing more goes out however long ago the gap ended;
// opened, the run goes on at its pace, each answer in its own row.
TEST_F(QueryRunTest, TheNextQueryWaitsForTheSendGate) {
  Import("61\r\n62\r\n63\r\n");
  service.command.onData = [](const std::string& request) {
    return AnswerFor(Tels(request).at(0));
  };
  checking::QueryRun& run = window->queryRun();
  bool open = true;
  run.SetSendGate([&open] { return open; });
  std::size_t sentWhileClosed = 0;
  QObject::connect(&run, &checking::QueryRun::RowFilled, window, [&](int row, const std::string&) {
    if (row != 0) return;
    open = false;
    // Five gaps later.
    QTimer::singleShot(5 * platform::ScaledWaitMilliseconds(checking::kQueryGapMilliseconds),
                       window, [&] {
                         sentWhileClosed = Tels(service.command.received()).size();
                         open = true;
                         run.SendsMayGo();
                       });
  });
  QTest::mouseClick(window->按钮1, Qt::LeftButton);  // returns when the run is over
  EXPECT_EQ(sentWhileClosed, 1u);
  EXPECT_EQ(Tels(service.command.received()), (std::vector<std::string>{"61", "62", "63"}));
  ASSERT_TRUE(SpinUntil([&] { return !run.answerAwaited(); }));
  EXPECT_EQ(AnswerCells(window->numberList()),
            (std::vector{FilledBy("61"), FilledBy("62"), FilledBy("63")}));
}

TEST_F(QueryRunTest, EmptyListSendsNothing) {
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  Spin(50);
  EXPECT_FALSE(window->queryRun().answerAwaited());
  EXPECT_TRUE(service.command.received().empty());
  EXPECT_EQ(window->标签2->text(), QString::fromUtf8("剩余点数："));
}

// The service answers each request some time after it came, in order: the first run's query is
// still waiting when the second run starts.
TEST_F(QueryRunTest, SecondClickDuringARunQueriesEverythingAgainAndEachAnswerFindsItsRow) {
  Import("11\r\n12\r\n13\r\n");
  std::deque<std::string> due;
  int requests = 0;
  std::vector<qint64> arrivals;
  QElapsedTimer clock;
  clock.start();
  service.command.onData = [&](const std::string& request) {
    arrivals.push_back(clock.elapsed());
    // The fourth request (the inner run's last) is refused; the outer run asks again.
    due.push_back(++requests == 4 ? std::string("{\"code\":3}") : AnswerFor(Tels(request).at(0)));
    QTimer::singleShot(120, window, [&] {
      service.command.Send(due.front());
      due.pop_front();
    });
    return std::string();
  };
  QTimer::singleShot(20, window, [this] { QTest::mouseClick(window->按钮1, Qt::LeftButton); });
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  ASSERT_TRUE(SpinUntil([&] { return Tels(service.command.received()).size() == 6; }));
  EXPECT_EQ(Tels(service.command.received()),
            (std::vector<std::string>{"11", "11", "12", "13", "12", "13"}));
  // The gap after a send holds across both runs: the inner run's first query waits for it too.
  ASSERT_EQ(arrivals.size(), 6u);
  for (size_t i = 1; i < arrivals.size(); ++i) EXPECT_GE(arrivals[i] - arrivals[i - 1], 75) << i;
  ASSERT_TRUE(SpinUntil([&] { return due.empty() && !window->queryRun().answerAwaited(); }));
  EXPECT_EQ(AnswerCells(window->numberList()),
            (std::vector{FilledBy("11"), FilledBy("12"), FilledBy("13")}));
}

// Closed during the wait after a send, or during the wait for an unanswered query's answer
// (at the program's own times here, a give-up 15 s away): the run ends at once, quietly.
TEST_F(QueryRunTest, ClosingTheWindowDuringARunEndsItQuietly) {
  const platform::ScopedWaitScale programTimes(1.0);
  for (const int closeAt : {20, 1200}) {
    SCOPED_TRACE(closeAt);
    if (!window) {
      window = new checking::QueryWindow(
          checking::QuerySession{&router, command, notice, [] { return std::string("demo"); },
                                 [] { return std::string("123456"); }},
          dir.path());
      window->show();
    }
    Import("1\r\n2\r\n3\r\n4\r\n");
    const size_t before = Tels(service.command.received()).size();
    QTimer::singleShot(closeAt, window, [this] { window->close(); });
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(window->按钮1, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), checking::kGiveUpMilliseconds / 2);
    ASSERT_TRUE(SpinUntil([&] { return window.isNull(); }));
    Spin(300);
    EXPECT_EQ(Tels(service.command.received()).size(), before + 1);
    EXPECT_EQ(Tels(service.command.received()).back(), "1");
  }
}

TEST_F(QueryRunTest, FilesDroppedOnTheListAreImported) {
  WriteBytes(dir.filePath("a.txt"), "111\r\n\r\n333\r\n");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(dir.filePath("a.txt"))});
  QWidget* viewport = window->超级列表框1->viewport();
  const QPoint at = viewport->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &move);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &drop);
  auto& list = window->numberList();
  ASSERT_EQ(list.RowCount(), 2);
  EXPECT_EQ(list.GetCell(1, 0), "3");
  EXPECT_EQ(list.GetCell(1, 1), "333");
  EXPECT_EQ(window->拖放对象1->objectName(), QString::fromUtf8("拖放对象1"));
}

namespace {

int Count(const std::string& stream, std::string_view word) {
  int n = 0;
  for (size_t at = stream.find(word); at != std::string::npos; at = stream.find(word, at + 1)) ++n;
  return n;
}

const QString kReconnecting = QString::fromUtf8("连接已断开，正在重新连接…");

}  // namespace

// The service closes the command connection while a query waits and is down for a while: no
// box; nothing goes out while it is down; the query in flight is given up for good (never sent
// again, and its answer, coming on the new connection, is dropped);
// once the channel is back the run goes on with the next number, one query at a time, each
// row its own.
TEST_F(QueryRunTest, ConnectionClosedDuringARunIsMadeAgainAndTheRunGoesOn) {
  Reconnecting();
  NewWindow();
  Import("21\r\n22\r\n23\r\n24\r\n");
  service.command.onData = [&](const std::string& request) {
    const std::string tel = Tels(request).at(0);
    // The answer of 22, naming it, comes on the new connection in front of 23's own.
    if (tel == "23") return NamedAnswerFor("22") + AnswerFor(tel);
    if (tel != "22") return AnswerFor(tel);
    QTimer::singleShot(0, window, [this] {
      service.command.StopListening();
      service.command.CloseClient();
    });
    return std::string();
  };
  BoxWatcher boxes;
  std::vector<checking::QueryRun::End> ends;
  QObject::connect(&window->queryRun(), &checking::QueryRun::Ended,
                   [&](checking::QueryRun::End why) { ends.push_back(why); });
  size_t sentWhileDown = 0;
  QString stateWhileDown;
  const int before = service.command.connections();
  QTimer::singleShot(600, window, [&] {
    sentWhileDown = Tels(service.command.received()).size();
    stateWhileDown = window->progressView->stateLabel()->text();
    service.command.ListenAgain();
  });
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(sentWhileDown, 2u);
  EXPECT_EQ(stateWhileDown, kReconnecting);
  EXPECT_EQ(service.command.connections(), before + 1);
  EXPECT_EQ(ends, std::vector{checking::QueryRun::End::Finished});
  ASSERT_TRUE(SpinUntil([&] { return !window->queryRun().answerAwaited(); }));
  EXPECT_EQ(Tels(service.command.received()), (std::vector<std::string>{"21", "22", "23", "24"}));
  EXPECT_EQ(AnswerCells(window->numberList()),
            (std::vector{FilledBy("21"), kEmpty, FilledBy("23"), FilledBy("24")}));
  EXPECT_EQ(Count(service.notice.received(), service::words::kQuery), 4);
}

// A command channel that never connected: a run sends nothing, not even the notices, and waits
// for the channel, saying so on the panel; a second click meanwhile tries at once and starts no
// second run. Once the service is there the run goes on. No box at any time.
TEST_F(QueryRunTest, NeverConnectedCommandChannelIsWaitedForAndNothingIsSentMeanwhile) {
  pelmora::testing::LoopbackEndpoint later;
  later.StopListening();
  later.onData = [](const std::string& request) { return AnswerFor(Tels(request).at(0)); };
  service::CommandChannel unconnected(router, nullptr);
  service::Reconnector link(unconnected, "127.0.0.1", later.port(), nullptr);
  link.Started(false);
  QPointer<checking::QueryWindow> lone = new checking::QueryWindow(
      checking::QuerySession{&router, &unconnected, notice, [] { return std::string("demo"); },
                             [] { return std::string("123456"); }, &link},
      dir.path());
  WriteBytes(dir.filePath("numbers.txt"), "31\r\n32\r\n");
  lone->ImportNumberFile(dir.filePath("numbers.txt"));
  lone->show();
  BoxWatcher boxes;
  // Long past the first tries (0.1, 0.3, 0.7 s): the click tries at once all the same.
  QElapsedTimer clock;
  clock.start();
  qint64 secondClickTook = -1;
  int runsAtSecondClick = -1;
  QString stateAtSecondClick;
  QTimer::singleShot(900, lone, [&] {
    stateAtSecondClick = lone->progressView->stateLabel()->text();
    runsAtSecondClick = lone->queryRun().runs();
    EXPECT_TRUE(later.received().empty());
    EXPECT_TRUE(service.notice.received().empty());
    later.ListenAgain();
    const qint64 at = clock.elapsed();
    QTest::mouseClick(lone->按钮1, Qt::LeftButton);
    secondClickTook = clock.elapsed() - at;
  });
  QTest::mouseClick(lone->按钮1, Qt::LeftButton);
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(stateAtSecondClick, kReconnecting);
  EXPECT_EQ(runsAtSecondClick, 1);
  EXPECT_GE(secondClickTook, 0);
  EXPECT_LT(secondClickTook, 500);  // returned at once: no second run
  // The click connected at once, not at the next try (1.5 s after the start).
  EXPECT_LT(clock.elapsed(), 1500);
  ASSERT_TRUE(SpinUntil([&] { return !lone->queryRun().answerAwaited(); }));
  EXPECT_EQ(Tels(later.received()), (std::vector<std::string>{"31", "32"}));
  EXPECT_EQ(lone->numberList().GetCell(1, 3), FilledBy("32").second);
  delete lone.data();
}

// The hold on the computer's sleep stays while the connection is being made again, for the
// first half hour (shortened here to 3 s, and the user not looking is told once, after 1 s
// instead of ten minutes), is let go after that, and is taken again once the channel is back and
// the run goes on. The other times are scaled by a tenth only, so that a give-up (1.5 s) never
// comes before the close is seen, however slowly the machine runs the test.
TEST_F(QueryRunTest, TheSleepHoldStaysWhileReconnectingForHalfAnHourThenIsLetGo) {
  const platform::ScopedWaitScale faster(0.1);
  constexpr int kHoldWhileDown = 30000, kLongOutage = 10000;  // before the scale
  Reconnecting();
  platform::SleepInhibitor sleep(QStringLiteral("Pelmora"), QStringLiteral("test"));
  auto list = std::make_shared<checking::NumberList>();
  for (const char* n : {"41", "42", "43"}) list->SetCell(list->AppendRow(), 1, n);
  checking::QueryRun run(
      checking::QuerySession{&router, command, notice, [] { return std::string("demo"); },
                             [] { return std::string("123456"); }, reconnect},
      list, &sleep, nullptr);
  run.SetOutageTimes(kHoldWhileDown, kLongOutage);
  std::vector<int> holdsAtQuery;
  QElapsedTimer clock;
  qint64 closedAt = -1;
  service.command.onData = [&](const std::string& request) {
    holdsAtQuery.push_back(sleep.holds());
    if (Tels(request).at(0) != "42") return AnswerFor(Tels(request).at(0));
    QTimer::singleShot(0, window, [&] {
      service.command.StopListening();
      service.command.CloseClient();
      clock.start();
      closedAt = 0;
    });
    return std::string();
  };
  std::vector<std::pair<int, qint64>> told;  // holds and time when the long outage was told
  QObject::connect(&run, &checking::QueryRun::LongOutage,
                   [&] { told.emplace_back(sleep.holds(), clock.elapsed()); });
  qint64 letGoAt = -1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (closedAt < 0 || letGoAt >= 0 || sleep.holds() != 0) return;
    letGoAt = clock.elapsed();
    service.command.ListenAgain();
  });
  poll.start(5);
  run.Run();
  EXPECT_EQ(holdsAtQuery, (std::vector{1, 1, 1}));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, 1);
  EXPECT_GE(told[0].second, platform::ScaledWaitMilliseconds(kLongOutage));
  EXPECT_GE(letGoAt, platform::ScaledWaitMilliseconds(kHoldWhileDown));
  EXPECT_EQ(sleep.holds(), 0);  // the run is over
  EXPECT_EQ(list->GetCell(0, 3), FilledBy("41").second);
  EXPECT_EQ(list->GetCell(1, 3), "");
  EXPECT_EQ(list->GetCell(2, 3), FilledBy("43").second);
}

// The account runs out of points at the sixth of ten numbers: at most three queries are refused
// (点数不足) before the run pauses; paused, it sends nothing but the first refused number, once
// every retry time (or at once on a click, which starts no second run), lets go of the sleep
// hold and says so on the panel. Once an answer shows points again the refused rows are asked
// again from the first, in list order, then the rest: every row its own answer, none answered
// twice.
TEST_F(QueryRunTest, AnAccountOutOfPointsPausesTheRunUntilAnAnswerShowsPointsAgain) {
  const std::string noPoints =
      "{\"code\":2,\"msg\":\"" + std::string(service::words::kNoPoints) + "\"}";
  for (const bool byClick : {false, true}) {
    SCOPED_TRACE(byClick);
    // 3 s between asks (0.3 s at this scale); an hour when the click is to ask.
    qputenv("PELMORA_TEST_POINTS_RETRY_MS", byClick ? "3600000" : "3000");
    platform::SleepInhibitor sleep(QStringLiteral("Pelmora"), QStringLiteral("test"));
    auto list = std::make_shared<checking::NumberList>();
    for (int n = 60; n < 70; ++n) list->SetCell(list->AppendRow(), 1, std::to_string(n));
    checking::QueryRun run(
        checking::QuerySession{&router, command, notice, [] { return std::string("demo"); },
                               [] { return std::string("123456"); }},
        list, &sleep, nullptr);
    int left = 5;
    std::vector<std::string> refused, answered;
    service.command.onData = [&](const std::string& request) {
      const std::string tel = Tels(request).at(0);
      if (left == 0) {
        refused.push_back(tel);
        return noPoints;
      }
      --left;
      answered.push_back(tel);
      return NamedAnswerFor(tel);  // as the refused query's late answer could
    };
    std::vector<std::pair<checking::QueryRun::Wait, int>> waits;  // and the holds then
    QObject::connect(&run, &checking::QueryRun::Waiting, [&](checking::QueryRun::Wait why) {
      waits.emplace_back(why, sleep.holds());
      if (why != checking::QueryRun::Wait::Points) return;
      QTimer::singleShot(1000, &run, [&] {
        // Asked again every 0.3 s meanwhile, or not at all before the click.
        if (byClick) {
          EXPECT_EQ(refused.size(), 3u);
        } else {
          EXPECT_GE(refused.size(), 4u);
        }
        left = 100;  // topped up
        if (!byClick) return;
        const int runs = run.runs();
        run.Run();  // returns at once
        EXPECT_EQ(run.runs(), runs);
      });
    });
    run.Run();
    ASSERT_TRUE(SpinUntil([&] { return !run.answerAwaited(); }));
    EXPECT_EQ(std::vector(refused.begin(), refused.begin() + 3),
              (std::vector<std::string>{"65", "66", "67"}));
    for (std::size_t i = 3; i < refused.size(); ++i) EXPECT_EQ(refused[i], "65");
    EXPECT_EQ(answered, (std::vector<std::string>{"60", "61", "62", "63", "64", "65", "66", "67",
                                                  "68", "69"}));
    for (int row = 0; row < 10; ++row)
      EXPECT_EQ(list->GetCell(row, 3), FilledBy(std::to_string(60 + row)).second) << row;
    using Wait = checking::QueryRun::Wait;
    EXPECT_EQ(waits, (std::vector<std::pair<Wait, int>>{{Wait::Points, 0}, {Wait::None, 1}}));
    EXPECT_EQ(sleep.holds(), 0);
  }
  qunsetenv("PELMORA_TEST_POINTS_RETRY_MS");
}

// The window closes while answers after a give-up are held for the quiet time: the run ends at
// once and sends nothing more. One answer held may be the late one or the waiting query's, and is
// written nowhere; the late answer and the waiting query's together go each to its own row, and
// so into the journal that the next start brings back.
TEST_F(QueryRunTest, ClosingTheWindowDuringTheQuietTimeEndsTheRunQuietly) {
  for (const bool lateAnswerToo : {false, true}) {
    SCOPED_TRACE(lateAnswerToo);
    if (!window) NewWindow();
    Import("51\r\n52\r\n53\r\n");
    const size_t before = Tels(service.command.received()).size();
    service.command.onData = [&](const std::string& request) {
      if (Tels(request).at(0) != "52") return std::string();  // 51 is given up
      QTimer::singleShot(50, window, [this] { window->close(); });
      return lateAnswerToo ? AnswerFor("51") + AnswerFor("52") : AnswerFor("52");
    };
    QTest::mouseClick(window->按钮1, Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return window.isNull(); }));
    Spin(400);
    const std::vector<std::string> tels = Tels(service.command.received());
    EXPECT_EQ(std::vector<std::string>(tels.begin() + before, tels.end()),
              (std::vector<std::string>{"51", "52"}));
    const checking::JournalRecovery recovery = checking::RecoverJournals(dir.path());
    ASSERT_EQ(recovery.brought.size(), 1u);
    EXPECT_EQ(recovery.brought[0].numbers, 3);
    EXPECT_EQ(recovery.brought[0].withStatus, lateAnswerToo ? 2 : 0);
  }
}

// A save right after a run whose last query was refused: a reply that names that query's number
// may still come, so the journal is kept until none may. Such an answer is then in the journal
// (the next start brings it back); without one, the journal goes.
TEST_F(QueryRunTest, ASaveWhileAQueryMayStillBeAnsweredKeepsTheJournalUntilNoneMay) {
  const platform::ScopedWaitScale times(0.02);  // may be answered for 1.2 s
  const auto journals = [this] {
    QStringList names =
        QDir(dir.path()).entryList({QStringLiteral("pelmora-journal-*")}, QDir::Files);
    names.removeIf([](const QString& name) { return name.endsWith(QLatin1String("-wal")); });
    return names;
  };
  for (const bool answeredLate : {false, true}) {
    SCOPED_TRACE(answeredLate);
    NewWindow();
    Import("61\r\n62\r\n");
    service.command.onData = [&](const std::string& request) {
      return Tels(request).at(0) == "61" ? AnswerFor("61") : std::string("{\"code\":3}");
    };
    QTest::mouseClick(window->按钮1, Qt::LeftButton);
    ASSERT_TRUE(SpinUntil(
        [&] { return window->queryRun().runs() == 0 && !window->queryRun().answerAwaited(); }));
    window->按钮2->click();
    checking::WaitForExports();
    Spin(100);
    ASSERT_EQ(journals().size(), 1);
    if (!answeredLate) {
      EXPECT_TRUE(SpinUntil([&] { return journals().isEmpty(); }));
      continue;
    }
    service.command.Send("{\"code\":0,\"msg\":\"" + std::string(service::words::kRequestSucceeded) +
                         "\",\"phoneList\":[{\"mobile\":\"62\",\"province\":\"P62\",\"city\":"
                         "\"C\",\"operatorType\":\"T\",\"phoneStatus\":2}]}");
    ASSERT_TRUE(SpinUntil([&] { return !window->numberList().GetCell(1, 3).empty(); }));
    EXPECT_EQ(AnswerCells(window->numberList())[1], FilledBy("62"));
    Spin(1500);
    ASSERT_EQ(journals().size(), 1);
    delete window;  // the next start
    const checking::JournalRecovery recovery = checking::RecoverJournals(dir.path());
    ASSERT_EQ(recovery.brought.size(), 1u);
    EXPECT_EQ(recovery.brought[0].withStatus, 2);
  }
}

// What the service does after each query, by the query's place in the stream: a list of
// writes, each after a pause (scaled like the program's waits) and, where given, once a
// condition on the client holds; or a click on "开始查询".
using Client = std::function<bool(checking::QueryWindow&, const service::CommandChannel&)>;
struct Write {
  int pauseMilliseconds = 0;
  std::string bytes;
  Client when;
  bool click = false;
};

struct FaultCase {
  const char* what;
  std::vector<std::string> numbers;
  std::vector<std::vector<Write>> afterQuery;  // by query, in the order the queries came
  std::vector<std::string> tels;               // the queries the service gets, in order
  int secondQueryNotBefore;                    // ms after the click (unscaled)
  std::vector<std::pair<std::string, std::string>> rows;
  size_t answersRouted;  // query answers framed and routed in all
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

// A broken answer (cut short) and JSON garbage; text garbage.
const std::string kBroken = "{\"code\":0,\"msg\":\"" +
                            std::string(service::words::kRequestSucceeded) +
                            "\",\"phoneList\":[{\"pro";
const std::string kJunk = "{\"junk\":[1,2]}";
const std::string kText = "\x9A\x01garbage";
constexpr int kGiveUp = checking::kGiveUpMilliseconds;
constexpr int kGap = checking::kQueryGapMilliseconds;

Write W(std::string bytes, int pause = 0) { return {pause, std::move(bytes), nullptr, false}; }
Write When(std::string bytes, Client when) { return {0, std::move(bytes), std::move(when), false}; }
Write ClickAfter(int pause) { return {pause, {}, nullptr, true}; }

const Client kNoneWaits = [](checking::QueryWindow& w, const service::CommandChannel&) {
  return !w.queryRun().answerAwaited();
};
const Client kPieceHeld = [](checking::QueryWindow&, const service::CommandChannel& c) {
  return !c.HeldAnswer().empty();
};

const FaultCase kFaultCases[] = {
    {"silence: the query is given up and its row kept",
     {"31", "32", "33"},
     {{}, {W(AnswerFor("32"))}, {W(AnswerFor("33"))}},
     {"31", "32", "33"},
     kGiveUp,
     {kEmpty, FilledBy("32"), FilledBy("33")},
     2},
    {"a late answer before the give-up: the next query waits for it",
     {"31", "32"},
     {{W(AnswerFor("31"), 3000)}, {W(AnswerFor("32"))}},
     {"31", "32"},
     3000,
     {FilledBy("31"), FilledBy("32")},
     2},
    {"a late answer after the give-up, alone while nothing waits",
     {"31", "32"},
     {{}, {W(AnswerFor("32")), When(AnswerFor("31"), kNoneWaits)}},
     {"31", "32"},
     kGiveUp,
     {kEmpty, FilledBy("32")},
     2},
    {"a late answer after the give-up, in one packet with the next answer: each to its row",
     {"31", "32", "33"},
     {{}, {W(AnswerFor("31") + AnswerFor("32"))}, {W(AnswerFor("33"))}},
     {"31", "32", "33"},
     kGiveUp,
     {FilledBy("31"), FilledBy("32"), FilledBy("33")},
     3},
    // A serial service: the late answer comes alone, the next one a service time after it.
    {"a late answer after the give-up, alone, the next answer after it: each to its row",
     {"31", "32", "33"},
     {{}, {W(AnswerFor("31"), 300), W(AnswerFor("32"), 300)}, {W(AnswerFor("33"), 300)}},
     {"31", "32", "33"},
     kGiveUp,
     {FilledBy("31"), FilledBy("32"), FilledBy("33")},
     3},
    {"a refusal as the late answer, alone: the next answer is still its own row's",
     {"31", "32", "33"},
     {{}, {W("{\"code\":3}", 300), W(AnswerFor("32"), 300)}, {W(AnswerFor("33"))}},
     {"31", "32", "33"},
     kGiveUp,
     {kEmpty, FilledBy("32"), FilledBy("33")},
     3},
    {"garbage then the true answer, in one packet",
     {"31", "32"},
     {{W(kJunk + AnswerFor("31"))}, {W(AnswerFor("32"))}},
     {"31", "32"},
     kGap,
     {FilledBy("31"), FilledBy("32")},
     3},
    {"a broken answer then the true answer, in two packets",
     {"31", "32"},
     {{W(kBroken), When(AnswerFor("31"), kPieceHeld)}, {W(AnswerFor("32"))}},
     {"31", "32"},
     kGap,
     {FilledBy("31"), FilledBy("32")},
     3},
    // (The true answer comes once nothing waits: the last query has been answered. Sent as
    // soon as the garbage had used up its query, it raced the next query against the gap.)
    {"text garbage then the true answer, in two packets: the garbage costs its row",
     {"31", "32"},
     {{W(kText)}, {W(AnswerFor("32")), When(AnswerFor("31"), kNoneWaits)}},
     {"31", "32"},
     kGap,
     {kEmpty, FilledBy("32")},
     3},
    {"a second click during a give-up wait",
     {"31", "32"},
     {{ClickAfter(3000)}, {W(AnswerFor("31"))}, {W(AnswerFor("32"))}, {W(AnswerFor("32"))}},
     {"31", "31", "32", "32"},
     kGiveUp,
     {FilledBy("31"), FilledBy("32")},
     3},
};

class QueryRunFaultTest : public QueryRunTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(QueryRunFaultTest, AFaultCostsAtMostItsOwnRow) {
  const FaultCase& c = GetParam();
  std::string file;
  for (const std::string& n : c.numbers) file += n + "\r\n";
  Import(file);
  size_t routed = 0;
  QObject counter;
  router.On(service::CommandReply::QueryAnswer, &counter, [&](const std::string&) { ++routed; });
  std::vector<qint64> arrivals;
  size_t writesLeft = 0;
  for (const auto& writes : c.afterQuery) writesLeft += writes.size();
  // Plays one query's writes in turn.
  std::function<void(size_t, size_t)> play = [&](size_t query, size_t at) {
    if (query >= c.afterQuery.size() || at >= c.afterQuery[query].size()) return;
    const Write& w = c.afterQuery[query][at];
    QTimer::singleShot(
        platform::ScaledWaitMilliseconds(w.pauseMilliseconds), window, [&, query, at] {
          if (w.when && !SpinUntil([&] { return w.when(*window, *command); }))
            ADD_FAILURE() << "write " << at << " after query " << query << " never due";
          --writesLeft;
          if (w.click) {
            QTest::mouseClick(window->按钮1, Qt::LeftButton);
          } else {
            service.command.Send(w.bytes);
          }
          play(query, at + 1);
        });
  };
  QElapsedTimer clock;
  service.command.onData = [&](const std::string&) {
    arrivals.push_back(clock.elapsed());
    play(arrivals.size() - 1, 0);
    return std::string();
  };
  clock.start();
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  ASSERT_TRUE(SpinUntil([&] { return writesLeft == 0 && routed == c.answersRouted; }))
      << routed << " answers routed";

  EXPECT_EQ(Tels(service.command.received()), c.tels);
  // The first query went out after the click: the second came no sooner than this after it.
  ASSERT_GE(arrivals.size(), 2u);
  EXPECT_GE(arrivals[1], platform::ScaledWaitMilliseconds(c.secondQueryNotBefore));
  EXPECT_EQ(Count(service.notice.received(), service::words::kQuery), int(c.tels.size()));
  EXPECT_EQ(AnswerCells(window->numberList()), c.rows);
  EXPECT_FALSE(window->queryRun().answerAwaited());
}

INSTANTIATE_TEST_SUITE_P(Faults, QueryRunFaultTest, ::testing::ValuesIn(kFaultCases));

// The query window watching its run, against a service on loopback: the list keeps the row being
// queried in view until the user scrolls away, and the progress panel shows the counts of the
// rows as they are, then how the run ended.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <map>
#include <string>
#include <vector>

#include "checking/list/numberlist.h"
#include "checking/window/numberlistview.h"
#include "checking/window/progressview.h"
#include "checking/window/querywindow.h"
#include "platform/codepage.h"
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
using pelmora::testing::RowOfQuery;
using pelmora::testing::SpinUntil;
using pelmora::testing::WindowOnLoopback;

namespace {

constexpr long long kFirstNumber = 13900000000;

int RowOf(const std::string& request) { return RowOfQuery(request, kFirstNumber); }
std::string Answer(const std::string& status) { return QueryAnswer(status); }

const QString kNoResult = QString::fromUtf8("无结果");

// What the panel shows, read back from its labels: "已查询 N / M" and each count.
struct Shown {
  int done = -1, rows = -1;
  std::map<QString, int> counts;
};
Shown ReadPanel(const checking::ProgressView& view) {
  Shown shown;
  const QStringList done = view.doneLabel()->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (done.size() == 4 && done[0] == QString::fromUtf8("已查询") && done[2] == QLatin1String("/")) {
    shown.done = done[1].toInt();
    shown.rows = done[3].toInt();
  }
  const QStringList counts = view.countsLabel()->text().split(
      QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  for (int i = 0; i + 1 < counts.size(); i += 2) shown.counts[counts[i]] = counts[i + 1].toInt();
  return shown;
}

// The counts that the first `ended` rows of the list give: each status word, and 无结果 for the
// rows without one.
std::map<QString, int> CountsOfRows(const checking::NumberList& list, int ended) {
  std::map<QString, int> counts{{kNoResult, 0}};
  for (const std::string& word : kStatusWords) counts[platform::GbkToQString(word)] = 0;
  for (int row = 0; row < ended; ++row) {
    const QString status = platform::GbkToQString(list.GetCell(row, checking::kStatusColumn));
    ++counts[counts.count(status) && status != kNoResult ? status : kNoResult];
  }
  return counts;
}

// The name a screen reader gets for a control.
QString NameOf(const QWidget* widget) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
  return a ? a->text(QAccessible::Name) : QString();
}

}  // namespace

class ProgressWindowTest : public WindowOnLoopback {
 protected:
  // `rows` numbers from kFirstNumber on.
  void Import(int rows) { ImportNumbers(rows, kFirstNumber); }
  QString StateShown() const { return window->progressView->stateLabel()->text(); }
};

// The user scrolls to the top at the 60th query and back to the row being queried at the
// 120th: in between the list stays where the user put it, before and after it follows the run.
TEST_F(ProgressWindowTest, TheListFollowsTheRunUntilTheUserScrollsAway) {
  const platform::ScopedWaitScale fast(0.025);
  constexpr int kRows = 200, kAway = 60, kBack = 120;
  Import(kRows);
  checking::NumberListView* list = window->超级列表框1;
  QScrollBar* bar = list->verticalScrollBar();
  const auto shows = [&](int row) {
    return list->viewport()->rect().contains(list->visualRect(window->numberList().index(row, 0)));
  };
  // Where the scroll bar shows `row` at the top, as a user drags it.
  const auto atTop = [&](int row) {
    return list->verticalScrollMode() == QAbstractItemView::ScrollPerItem
               ? row
               : bar->value() + list->rowViewportPosition(row);
  };
  ASSERT_TRUE(shows(0));
  ASSERT_FALSE(shows(kAway - 1));  // the list is longer than its view
  std::vector<int> rows, notShown, moved;
  service.command.onData = [&](const std::string& request) {
    const int row = RowOf(request);
    rows.push_back(row);
    if (row <= kAway || row > kBack) {
      if (!shows(row)) notShown.push_back(row);
    } else if (bar->value() != 0) {
      moved.push_back(row);
    }
    if (row == kAway) bar->setValue(0);
    if (row == kBack) bar->setValue(atTop(row - 3));
    return Answer(std::to_string(row % 6));
  };
  QTest::mouseClick(window->按钮1, Qt::LeftButton);  // returns when the run is over
  ASSERT_EQ(rows.size(), std::size_t(kRows));
  EXPECT_TRUE(notShown.empty()) << "first not in view: " << notShown.front();
  EXPECT_TRUE(moved.empty()) << "first moved while scrolled away: " << moved.front();
  EXPECT_TRUE(shows(kRows - 1));
}

// Rows answered under each word, refused, unreadable and given up: whenever the panel shows the
// progress, its counts are those of the rows whose queries have ended (the first N, one query in
// flight), and the bar stands at N.
TEST_F(ProgressWindowTest, ThePanelShowsTheCountsOfTheRowsThroughARun) {
  const platform::ScopedWaitScale fast(0.1);
  constexpr int kRows = 40, kSilentRow = 21;
  Import(kRows);
  checking::ProgressView& view = *window->progressView;
  EXPECT_EQ(StateShown(), QString::fromUtf8("未开始"));
  EXPECT_EQ(view.doneLabel()->text(), QString());
  // The panel's lines by their object names, as a screen reader's names are what they show.
  const QLabel* doneLine = view.findChild<QLabel*>(QStringLiteral("progressDone"));
  const QLabel* countsLine = view.findChild<QLabel*>(QStringLiteral("progressCounts"));
  const QLabel* stateLine = view.findChild<QLabel*>(QStringLiteral("progressState"));
  ASSERT_TRUE(doneLine && countsLine && stateLine);
  EXPECT_EQ(NameOf(view.bar()), QString::fromUtf8("查询进度"));
  EXPECT_EQ(NameOf(stateLine), QString::fromUtf8("未开始"));

  service.command.onData = [&](const std::string& request) {
    const int row = RowOf(request);
    if (row == kSilentRow) return std::string();
    if (row % 8 == 6) return std::string("{\"code\":3,\"msg\":\"busy\"}");
    return Answer(row % 8 == 7 ? "9" : std::to_string(row % 8));
  };
  std::vector<std::string> faults;
  int midRun = 0, timeLeftShown = 0;
  QObject::connect(&view, &checking::ProgressView::Shown, [&] {
    const Shown shown = ReadPanel(view);
    if (shown.rows != kRows || shown.done < 0 || shown.done > kRows) {
      faults.push_back("done " + view.doneLabel()->text().toStdString());
      return;
    }
    if (shown.counts != CountsOfRows(window->numberList(), shown.done))
      faults.push_back("counts at " + std::to_string(shown.done));
    for (int row = shown.done; row < kRows; ++row)
      if (!window->numberList().GetCell(row, checking::kStatusColumn).empty())
        faults.push_back("row " + std::to_string(row) + " filled but not counted");
    if (view.bar()->value() != shown.done || view.bar()->maximum() != kRows)
      faults.push_back("bar at " + std::to_string(shown.done));
    // What a screen reader reads of each line, as its name: what it shows, the counts' lines
    // joined with "，"; the bar keeps its name.
    if (NameOf(doneLine) != doneLine->text() || NameOf(stateLine) != stateLine->text() ||
        NameOf(countsLine) != QString(countsLine->text()).replace('\n', QString::fromUtf8("，")) ||
        NameOf(view.bar()) != QString::fromUtf8("查询进度"))
      faults.push_back("names at " + std::to_string(shown.done));
    if (shown.done > 0 && shown.done < kRows) ++midRun;
    // The time left, once two queries have ended.
    if (shown.done >= 2 && shown.done < kRows &&
        StateShown().startsWith(QString::fromUtf8("剩余")) &&
        StateShown() != QString::fromUtf8("剩余时间计算中"))
      ++timeLeftShown;
  });
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  EXPECT_EQ(faults, std::vector<std::string>());
  EXPECT_GE(midRun, 2);
  EXPECT_GE(timeLeftShown, 1);

  EXPECT_EQ(StateShown(), QString::fromUtf8("查询完成"));
  const Shown shown = ReadPanel(view);
  EXPECT_EQ(shown.done, kRows);
  const std::map<QString, int> counts = CountsOfRows(window->numberList(), kRows);
  EXPECT_EQ(shown.counts, counts);
  // Rows 6, 14, ... refused, 7, 15, ... unreadable, one given up.
  EXPECT_EQ(counts.at(kNoResult), 5 + 5 + 1);
  EXPECT_EQ(NameOf(doneLine), QString::fromUtf8("已查询 40 / 40"));
  EXPECT_EQ(NameOf(countsLine),
            QString::fromUtf8("空号 %1  实号 %2，停机 %3  库无 %4，沉默号 %5  风险号 %6，无结果 11")
                .arg(counts.at(QString::fromUtf8("空号")))
                .arg(counts.at(QString::fromUtf8("实号")))
                .arg(counts.at(QString::fromUtf8("停机")))
                .arg(counts.at(QString::fromUtf8("库无")))
                .arg(counts.at(QString::fromUtf8("沉默号")))
                .arg(counts.at(QString::fromUtf8("风险号"))));
  EXPECT_EQ(view.bar()->value(), kRows);
}

// A second click at the 8th of 20 rows: the panel counts the second run from the start; once it
// is over, the first run goes on with its 12 rows still to send, and the panel shows where that
// run had got to (8 of 20, counted by what the rows show now), not the second run's 20 of 20.
TEST_F(ProgressWindowTest, AfterARunWithinARunThePanelShowsTheRunThatGoesOn) {
  const platform::ScopedWaitScale fast(0.025);
  constexpr int kRows = 20, kClickAt = 7;
  Import(kRows);
  int requests = 0;
  std::vector<Shown> atResume;
  QString stateAtResume;
  service.command.onData = [&](const std::string& request) {
    const int row = RowOf(request);
    ++requests;
    if (requests == kClickAt + 1)
      QTimer::singleShot(0, window, [this] { QTest::mouseClick(window->按钮1, Qt::LeftButton); });
    // The first run's first query after the second run: the panel is refreshed by then.
    if (requests == kClickAt + 1 + kRows + 1) {
      atResume.push_back(ReadPanel(*window->progressView));
      stateAtResume = StateShown();
    }
    return Answer(std::to_string(row % 6));
  };
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  EXPECT_EQ(requests, kClickAt + 1 + kRows + (kRows - kClickAt - 1));
  ASSERT_EQ(atResume.size(), 1u);
  EXPECT_EQ(atResume[0].done, kClickAt + 1);
  EXPECT_EQ(atResume[0].rows, kRows);
  EXPECT_EQ(atResume[0].counts, CountsOfRows(window->numberList(), kClickAt + 1));
  EXPECT_TRUE(stateAtResume.startsWith(QString::fromUtf8("剩余"))) << stateAtResume.toStdString();
  EXPECT_EQ(StateShown(), QString::fromUtf8("查询完成"));
  const Shown end = ReadPanel(*window->progressView);
  EXPECT_EQ(end.done, kRows);
  EXPECT_EQ(end.counts, CountsOfRows(window->numberList(), kRows));
}

// The service closes the connection at the fifth query and is down for a while: no box, the
// panel says that the connection is being made again, with the four rows answered and the fifth
// given up; once the service is back the run goes on with the sixth number and the time left
// comes back.
TEST_F(ProgressWindowTest, ThePanelSaysWhileTheConnectionIsMadeAgain) {
  const platform::ScopedWaitScale fast(0.1);
  Reconnecting();
  NewWindow();
  Import(10);
  service.command.onData = [&](const std::string& request) {
    const int row = RowOf(request);
    if (row != 4) return Answer(std::to_string(row % 6));
    QTimer::singleShot(0, window, [this] {
      service.command.StopListening();
      service.command.CloseClient();
    });
    return std::string();
  };
  BoxWatcher boxes;
  const QString reconnecting = QString::fromUtf8("连接已断开，正在重新连接…");
  int doneWhileDown = -1;
  QString stateAfterBack;
  QTimer::singleShot(1500, window, [&] {
    doneWhileDown = StateShown() == reconnecting ? ReadPanel(*window->progressView).done : -2;
    service.command.ListenAgain();
  });
  const QMetaObject::Connection watch =
      QObject::connect(window->progressView, &checking::ProgressView::Shown, [&] {
        if (doneWhileDown >= 0 && stateAfterBack.isEmpty() && StateShown() != reconnecting)
          stateAfterBack = StateShown();
      });
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  QObject::disconnect(watch);
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(doneWhileDown, 5);
  EXPECT_TRUE(stateAfterBack.startsWith(QString::fromUtf8("剩余"))) << stateAfterBack.toStdString();
  EXPECT_EQ(service.command.connections(), 2);
  EXPECT_EQ(StateShown(), QString::fromUtf8("查询完成"));
  const Shown shown = ReadPanel(*window->progressView);
  EXPECT_EQ(shown.done, 10);
  EXPECT_EQ(window->numberList().GetCell(4, 3), "");
}

// A service slower than the gap between queries: the run has sent its last number before that
// number is answered. The run is told finished once the answer is in, with every row counted;
// when the connection is lost instead, the last query is given up then, and the run is over.
TEST_F(ProgressWindowTest, ARunEndsWithItsLastAnswer) {
  const platform::ScopedWaitScale fast(0.1);
  constexpr int kRows = 5;
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost);
    NewWindow();
    Import(kRows);
    service.command.onData = [&](const std::string& request) {
      const int row = RowOf(request);
      QTimer::singleShot(platform::ScaledWaitMilliseconds(checking::kQueryGapMilliseconds * 3 / 2),
                         window, [this, row, lost] {
                           if (lost && row == kRows - 1)
                             service.command.CloseClient();
                           else
                             service.command.Send(Answer(std::to_string(row)));
                         });
      return std::string();
    };
    std::vector<std::pair<QString, int>> ends;
    const QMetaObject::Connection watch =
        QObject::connect(window->progressView, &checking::ProgressView::Shown, [&] {
          if (!StateShown().startsWith(QString::fromUtf8("剩余")))
            ends.emplace_back(StateShown(), ReadPanel(*window->progressView).done);
        });
    BoxWatcher boxes;
    QTest::mouseClick(window->按钮1, Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return !window->queryRun().answerAwaited(); }));
    QObject::disconnect(watch);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(ends, (std::vector<std::pair<QString, int>>{{QString::fromUtf8("查询完成"), kRows}}));
    EXPECT_EQ(window->numberList().GetCell(kRows - 1, 3),
              lost ? "" : kStatusWords[(kRows - 1) % 6]);
    EXPECT_EQ(ReadPanel(*window->progressView).counts, CountsOfRows(window->numberList(), kRows));
  }
}

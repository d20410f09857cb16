// What a screen reader reads of a run's progress: the real program at its real pace against the
// stand-in, its progress panel read back through the accessibility bus while the run goes on
// (the rows done, the count of each status, the time left) and after it.

#include <QRegularExpression>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "desktop/atspi.h"
#include "desktop/results.h"
#include "numberfacts.h"

using namespace pelmora::desktop;

namespace {

constexpr int kRows = 90;  // 72 s at 800 ms a query: more than a minute left at the start
const QString kNoResult = QString::fromUtf8("无结果");
const QString kWords[6] = {QString::fromUtf8("空号"),   QString::fromUtf8("实号"),
                           QString::fromUtf8("停机"),   QString::fromUtf8("库无"),
                           QString::fromUtf8("沉默号"), QString::fromUtf8("风险号")};

class ProgressPanelTest : public DesktopTest {
 protected:
  void Prepare() override {
    if (!bus.Start()) GTEST_SKIP() << "no D-Bus session or accessibility bus launcher";
    clientEnv.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  }
  // The panel's objects once the query window shows them: the bar by its name, and each line by
  // its place under the bar (the lines' names are what they show; the accessibility bus of this
  // Qt carries no object names).
  bool FindPanel() {
    return WaitFor(
        [&] {
          panel.clear();
          const std::vector<Accessible> objects = bus.Objects("pelmora");
          for (const Accessible& bar : objects) {
            if (bar.name != QString::fromUtf8("查询进度")) continue;
            panel["bar"] = bar;
            for (const Accessible& a : objects) {
              if (a.window != bar.window || a.role != "label") continue;
              const QPoint at = a.place.topLeft() - bar.place.topLeft();
              if (at == QPoint(0, 20)) panel["done"] = a;
              if (at == QPoint(0, 40)) panel["counts"] = a;
              if (at == QPoint(0, 118)) panel["state"] = a;
            }
          }
          return panel.size() == 4;
        },
        30000);
  }
  // What a screen reader reads of one of the panel's lines: its name, which is what it shows
  // (the counts' lines joined with "，").
  QString Read(const char* line) const { return bus.NameOf(panel.at(line)); }

  AccessibilityBus bus;
  std::map<std::string, Accessible> panel;
};

// One reading of the panel: the rows done of the run's rows, each count, the state line.
struct Reading {
  int done = -1, rows = -1;
  double bar = 0;
  std::map<QString, int> counts;
  QString state;
};

// The counts that the first `done` numbers give, each by the status the stand-in gives it.
std::map<QString, int> CountsOf(const std::vector<std::string>& numbers, int done) {
  std::map<QString, int> counts{{kNoResult, 0}};
  for (const QString& word : kWords) counts[word] = 0;
  for (int i = 0; i < done; ++i) ++counts[kWords[pelmora::sim::StatusOf(numbers[size_t(i)])]];
  return counts;
}

// The time left in minutes: "剩余约 …" (天, 小时, 分), 0 for "剩余不到 1 分钟"; -1 for anything
// else.
int MinutesLeft(const QString& state) {
  if (state == QString::fromUtf8("剩余不到 1 分钟")) return 0;
  if (!state.startsWith(QString::fromUtf8("剩余约 "))) return -1;
  const QStringList parts = state.mid(4).split(' ', Qt::SkipEmptyParts);
  int minutes = 0;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const int n = parts[i].toInt();
    const QString unit = parts[i + 1];
    minutes += unit == QString::fromUtf8("天")     ? n * 1440
               : unit == QString::fromUtf8("小时") ? n * 60
                                                   : n;
  }
  return minutes;
}

TEST_F(ProgressPanelTest, AScreenReaderReadsTheRunsProgressAndItsEnd) {
  std::vector<std::string> numbers;
  for (int i = 0; i < kRows; ++i) numbers.push_back(std::to_string(13800138000LL + i * 7919));
  const QString path = programDir.filePath("numbers.txt");
  ASSERT_NO_FATAL_FAILURE(WriteNumberFile(path, numbers));

  const QString work = OpenQueryWindow();
  ASSERT_FALSE(work.isEmpty()) << Report();
  ASSERT_TRUE(FindPanel()) << panel.size();
  EXPECT_EQ(Read("state"), QString::fromUtf8("未开始"));
  DropFile(path);
  desktop.Click(50 + 376 + 64, 50 + 24 + 16);  // 开始查询

  const auto read = [&] {
    Reading r;
    const QStringList done = Read("done").split(' ', Qt::SkipEmptyParts);
    if (done.size() == 4) {
      r.done = done[1].toInt();
      r.rows = done[3].toInt();
    }
    const QStringList counts =
        Read("counts").split(QRegularExpression(QStringLiteral("\\s+|，")), Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < counts.size(); i += 2) r.counts[counts[i]] = counts[i + 1].toInt();
    r.state = Read("state");
    r.bar = bus.ValueOf(panel.at("bar"));
    return r;
  };
  // Read while the run goes on; a reading is taken when the rows done did not change while it
  // was read (the panel changes a few times a second at most, a query ends every 800 ms).
  std::vector<Reading> during;
  Reading last;
  const bool ended = WaitFor(
      [&] {
        last = read();
        if (last.state == QString::fromUtf8("查询完成")) return true;
        if (last.done > 0 && last.done < kRows && read().done == last.done) {
          // A picture of the window halfway, to look at.
          if (last.done >= kRows / 2 && !during.empty() && during.back().done < kRows / 2)
            desktop.Screenshot(BuildDir() + "/screenshots/progress-run.png", {50, 50, 537, 510});
          during.push_back(last);
        }
        Sleep(400);
        return false;
      },
      kRows * 800 + 60000);
  ASSERT_TRUE(ended) << last.state.toStdString();
  ASSERT_GE(during.size(), 5u);
  std::vector<int> minutes;
  for (const Reading& r : during) {
    SCOPED_TRACE(r.done);
    EXPECT_EQ(r.rows, kRows);
    EXPECT_EQ(r.counts, CountsOf(numbers, r.done));
    EXPECT_EQ(r.bar, r.done);
    if (r.state != QString::fromUtf8("剩余时间计算中")) {
      EXPECT_GE(MinutesLeft(r.state), 0) << r.state.toStdString();
      minutes.push_back(MinutesLeft(r.state));
      // With over a minute of numbers left at 800 ms each (the pace is no faster), a minute or
      // more is shown.
      if ((kRows - r.done) * 800 >= 62000) {
        EXPECT_GT(minutes.back(), 0) << r.state.toStdString();
      }
    }
  }
  // The time left falls, to less than a minute at the end. (Read at the pace of the latest
  // queries, it may go up for a while when they slow down. How early the first reading comes
  // depends on how fast the accessibility bus answers.)
  ASSERT_GE(minutes.size(), 2u);
  EXPECT_GE(minutes.front(), minutes.back());
  EXPECT_EQ(minutes.back(), 0);

  const Reading end = read();
  EXPECT_EQ(end.done, kRows);
  EXPECT_EQ(end.counts, CountsOf(numbers, kRows));
  EXPECT_EQ(end.bar, kRows);
  desktop.Screenshot(BuildDir() + "/screenshots/progress-end.png");
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
}

}  // namespace

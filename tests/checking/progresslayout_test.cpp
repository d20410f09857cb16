// The progress panel's place in the query window: its texts, the longest a run of a million rows
// gives, fit the labels that show them (nothing clipped), and it lies in the free space between
// the save button and 标签2.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <string>
#include <vector>

#include "checking/run/runprogress.h"
#include "checking/window/numberlistview.h"
#include "checking/window/progressview.h"
#include "checking/window/querywindow.h"
#include "support/loopback_server.h"
#include "support/statuswords.h"

using namespace pelmora;
using pelmora::checking::RunProgress;

namespace {

struct Layout {
  const char* what;
  // How the ended rows of a run of a million fall: a weight for each status word and for the
  // rows without one.
  std::vector<int> weights;
  int ended;
  enum End { Running, Finished, Reconnecting, Paused } end;
};
void PrintTo(const Layout& c, std::ostream* out) { *out << c.what; }

class ProgressLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(ProgressLayout, EveryTextFitsItsLabel) {
  constexpr int kRows = 1000000;
  RunProgress progress;
  QWidget window;
  window.resize(537, 510);
  checking::ProgressView view(progress, &window);
  view.setGeometry(344, 150, 184, 160);
  progress.Started(kRows, checking::kQueryGapMilliseconds);
  const std::vector<int>& weights = GetParam().weights;
  int total = 0;
  for (int w : weights) total += w;
  int row = 0;
  for (std::size_t word = 0; word < weights.size(); ++word) {
    const int rows = int(std::int64_t(GetParam().ended) * weights[word] / total);
    const std::string status = word < 6 ? pelmora::testing::kStatusWords[word] : std::string();
    for (int i = 0; i < rows; ++i, ++row) progress.QueryEnded(row, status, std::int64_t(row) * 800);
  }
  if (GetParam().end == Layout::Finished) progress.Ended();
  if (GetParam().end == Layout::Reconnecting) progress.Waiting(RunProgress::Wait::Connection);
  if (GetParam().end == Layout::Paused) progress.Waiting(RunProgress::Wait::Points);
  view.Refresh();
  for (QLabel* label : {view.doneLabel(), view.countsLabel(), view.stateLabel()}) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
    // Every line whole on its line: no word wrapped.
    for (const QString& line : label->text().split(QLatin1Char('\n')))
      EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width()) << line.toStdString();
  }
  // The panel's controls one under another, inside it.
  int bottom = 0;
  for (QWidget* control :
       std::vector<QWidget*>{view.bar(), view.doneLabel(), view.countsLabel(), view.stateLabel()}) {
    EXPECT_GE(control->y(), bottom) << control->objectName().toStdString();
    bottom = control->geometry().bottom() + 1;
    EXPECT_TRUE(view.rect().contains(control->geometry())) << control->objectName().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    MillionRows, ProgressLayout,
    ::testing::Values(
        Layout{"EvenlyUnderway", {1, 1, 1, 1, 1, 1, 1}, 700000, Layout::Running},
        Layout{"EvenlyFinished", {1, 1, 1, 1, 1, 1, 1}, 1000000, Layout::Finished},
        Layout{"SilentAndRiskyHalfEach", {0, 0, 0, 0, 1, 1, 0}, 999998, Layout::Reconnecting},
        Layout{"AllWithoutResult", {0, 0, 0, 0, 0, 0, 1}, 1000000, Layout::Paused},
        Layout{"DaysLeft", {1, 1, 1, 1, 1, 1, 1}, 3, Layout::Running}),
    [](const auto& info) { return std::string(info.param.what); });

// In the window: between the save button and 标签2, beside the list.
TEST(ProgressPlace, ThePanelLiesInTheWindowsFreeSpace) {
  pelmora::testing::TempDir dir;
  checking::QueryWindow window(checking::QuerySession{}, dir.path());
  const QRect panel = window.progressView->geometry();
  EXPECT_GT(panel.top(), window.按钮2->geometry().bottom());
  EXPECT_LT(panel.bottom(), window.标签2->geometry().top());
  EXPECT_GT(panel.left(), window.超级列表框1->geometry().right());
  EXPECT_LE(panel.right(), window.width() - 1);
}

}  // namespace

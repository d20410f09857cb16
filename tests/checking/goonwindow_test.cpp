// The query window going on with a run cut short, against a service on loopback: the question
// with its counts, 继续查询 putting the whole list back with its answers and asking at once only
// the rows without a status word, each once; a click during that run starting no second pass, and
// one after it asking only the rows still without a status word (rows dropped since included);
// the panel counting the whole list; 不用了 and a closed box.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "checking/journal/journalrecovery.h"
#include "checking/journal/losstexts.h"
#include "checking/journal/runjournal.h"
#include "checking/list/numberlist.h"
#include "checking/window/querywindow.h"
#include "platform/wait.h"
#include "platform/windows.h"
#include "support/statuswords.h"
#include "support/windowonloopback.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

std::string AnswerFor(const std::string& tel) {
  return QueryAnswer(std::to_string((tel.back() - '0') % 6), "P" + tel);
}

std::vector<std::string> Tels(const std::string& stream) {
  std::vector<std::string> tels;
  for (auto at = stream.find("&tel="); at != std::string::npos; at = stream.find("&tel=", at + 1))
    tels.push_back(stream.substr(at + 5, 11));
  return tels;
}

QMessageBox* ShownBox() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  return box && box->isVisible() ? box : nullptr;
}

QAbstractButton* ButtonOf(QMessageBox* box, const char* gbk) {
  for (QAbstractButton* button : box->buttons())
    if (button->text() == platform::DisplayText(gbk)) return button;
  return nullptr;
}

class GoOnWindow : public WindowOnLoopback {
 protected:
  void SetUp() override {
    WindowOnLoopback::SetUp();
    service.command.onData = [this](const std::string& request) {
      const std::vector<std::string> tels = Tels(request);
      if (!tels.empty() && onQuery) onQuery();
      return tels.empty() ? std::string() : AnswerFor(tels[0]);
    };
  }
  // A run of "demo" over 8 numbers cut short: rows 0, 2 and 5 answered with a status word, row
  // 1 given up, row 6 answered with something else, the rest never sent. The start keeps it.
  std::shared_ptr<checking::ResumableRun> CutRun(const std::string& account = "demo") {
    checking::NumberList list;
    for (int row = 0; row < 8; ++row)
      list.SetCell(list.AppendRow(), 1, std::to_string(13800000000LL + row));
    {
      checking::RunJournal journal(dir.path(), account);
      journal.RunStarted(list.Store(), 8);
      for (const int row : {0, 2, 5}) {
        journal.QueryOpen(row, true);
        journal.CellsWritten(row, "P", kStatusWords[row]);
      }
      journal.QueryOpen(1, true);
      journal.QueryOpen(6, true);
      journal.CellsWritten(6, "P", "JSON");
    }
    return checking::RecoverJournals(dir.path()).resumable;
  }
  std::vector<std::string> Cells(int column) const {
    std::vector<std::string> cells;
    for (int row = 0; row < window->numberList().RowCount(); ++row)
      cells.push_back(window->numberList().GetCell(row, column));
    return cells;
  }
  static std::string Number(int row) { return std::to_string(13800000000LL + row); }

  platform::ScopedWaitScale fast{0.1};
  std::function<void()> onQuery;
};

TEST_F(GoOnWindow, GoingOnAsksOnlyTheRowsWithoutAStatusWordEachOnceAndThePanelCountsTheWholeList) {
  const auto run = CutRun();
  ASSERT_TRUE(run);
  window->OfferToGoOn(run);
  QMessageBox* box = nullptr;
  ASSERT_TRUE(SpinUntil([&] { return (box = ShownBox()) != nullptr; }));
  EXPECT_EQ(box->windowTitle(), platform::DisplayText(checking::kNoticeTitle));
  EXPECT_EQ(box->text(), platform::DisplayText(checking::GoOnQuestionText(8, 3, 1)));
  EXPECT_EQ(window->numberList().RowCount(), 0);
  // A click on 开始查询 during the run that goes on: no second pass.
  int clicks = 0;
  onQuery = [&] {
    if (clicks++ == 0)
      QTimer::singleShot(0, window, [this] { QTest::mouseClick(window->按钮1, Qt::LeftButton); });
  };
  QAbstractButton* goOn = ButtonOf(box, checking::kGoOnWord);
  ASSERT_TRUE(goOn);
  goOn->click();
  ASSERT_TRUE(SpinUntil([&] {
    return window->progress().state() == checking::RunProgress::State::Finished &&
           !window->queryRun().answerAwaited();
  }));
  EXPECT_EQ(Tels(service.command.received()),
            (std::vector{Number(1), Number(3), Number(4), Number(6), Number(7)}));
  EXPECT_GT(clicks, 0);
  EXPECT_TRUE(window->listRestored());
  ASSERT_EQ(window->numberList().RowCount(), 8);
  std::vector<std::string> numbers, statuses;
  for (int row = 0; row < 8; ++row) {
    numbers.push_back(Number(row));
    statuses.push_back(row == 0 || row == 2 || row == 5 ? kStatusWords[row]
                                                        : kStatusWords[(row % 10) % 6]);
  }
  EXPECT_EQ(Cells(1), numbers);
  EXPECT_EQ(Cells(3), statuses);
  EXPECT_EQ(window->numberList().GetCell(0, 2), "P");
  EXPECT_EQ(window->progress().done(), 8);
  EXPECT_EQ(window->progress().rows(), 8);

  // After it: a click asks only the rows still without a status word, a row dropped since too.
  ImportBytes("13900000009\r\n");
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  ASSERT_TRUE(SpinUntil([&] { return !window->queryRun().answerAwaited(); }));
  EXPECT_EQ(Tels(service.command.received()).size(), 6u);
  EXPECT_EQ(Tels(service.command.received()).back(), "13900000009");
  EXPECT_EQ(window->progress().done(), 9);
}

TEST_F(GoOnWindow, NotGoingOnLeavesTheListEmptyAndEndsTheRunAndAClosedBoxLeavesItForLater) {
  {
    const auto run = CutRun();
    window->OfferToGoOn(run);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (box = ShownBox()) != nullptr; }));
    box->reject();  // closed without an answer
    Spin(50);
    EXPECT_TRUE(run->open());
    EXPECT_EQ(window->numberList().RowCount(), 0);
  }
  // Let go of with the window: the next start offers it again.
  NewWindow();
  const auto again = checking::RecoverJournals(dir.path()).resumable;
  ASSERT_TRUE(again);
  window->OfferToGoOn(again);
  QMessageBox* box = nullptr;
  ASSERT_TRUE(SpinUntil([&] { return (box = ShownBox()) != nullptr; }));
  QAbstractButton* no = ButtonOf(box, checking::kDoNotGoOnWord);
  ASSERT_TRUE(no);
  no->click();
  Spin(50);
  EXPECT_EQ(window->numberList().RowCount(), 0);
  EXPECT_FALSE(again->open());
  EXPECT_TRUE(service.command.received().empty());
  const checking::JournalRecovery next = checking::RecoverJournals(dir.path());
  EXPECT_TRUE(next.empty());
  EXPECT_FALSE(next.resumable);
}

}  // namespace

// The client's query run against a misbehaving service: pelmora-sim in each fault mode, real
// sockets, the real work window. Whatever the service does, the client keeps running, still
// handles the input of its window, and pairs answers with rows by counting them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include "checking/numberlist.h"
#include "checking/numberlistview.h"
#include "checking/querywindow.h"
#include "platform/codepage.h"
#include "platform/wait.h"
#include "service/channels.h"
#include "standin.h"
#include "support/loopback_server.h"
#include "support/sim_process.h"
#include "support/statuswords.h"

using namespace pelmora;
using pelmora::testing::SimProcess;
using pelmora::testing::Spin;
using pelmora::testing::SpinUntil;
using pelmora::testing::TempDir;

namespace {

const std::string kFailed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败
const char* kNumbers[] = {"13800138000", "13910001234", "15012345678", "18602112345"};

// What a good answer for `tel` writes into its row.
std::pair<std::string, std::string> Row(const char* tel) {
  const auto f = sim::FactsOf(tel);
  return {f.province + f.city + f.carrier, pelmora::testing::kStatusWords[f.status]};
}

const std::pair<std::string, std::string> kUnanswered;
const std::pair<std::string, std::string> kUnreadable(kFailed + kFailed + kFailed, kFailed);

// Input that the window handles through its event loop: the number file dropped on the list,
// posted the way the window system delivers it. True when the rows of the file arrive.
bool TakesADrop(checking::QueryWindow& window, const QString& file) {
  const int before = window.numberList().RowCount();
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(file)});
  QWidget* target = window.超级列表框1->viewport();
  const QPoint at = target->rect().center();
  QCoreApplication::postEvent(
      target, new QDragEnterEvent(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(
      target, new QDropEvent(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier));
  const int after = before + static_cast<int>(std::size(kNumbers));
  return SpinUntil([&] { return window.numberList().RowCount() == after; }, 3000) &&
         window.numberList().GetCell(after - 1, checking::kNumberColumn) == kNumbers[3];
}

struct Outcome {
  std::vector<std::pair<std::string, std::string>> rows;  // columns 2 and 3
  int replyRowIndex = 0;
  bool takesInput = false;
};

Outcome RunAgainst(const QStringList& faults) {
  Outcome out;
  SimProcess sim;
  if (!sim.Start(PELMORA_SIM_BINARY, faults)) return out;
  platform::ScopedWaitScale fast(0.25);
  service::ReplyRouter router;
  service::CommandChannel command(router, nullptr);
  service::NoticeChannel notice(router, nullptr);
  command.Connect("127.0.0.1", sim.commandPort());
  notice.Connect("127.0.0.1", sim.noticePort());
  TempDir dir;
  QPointer<checking::QueryWindow> window = new checking::QueryWindow(
      checking::QuerySession{&router, &command, &notice, [] { return std::string("demo"); },
                             [] { return std::string("123456"); }},
      dir.path());
  std::string file;
  for (const char* n : kNumbers) file += std::string(n) + "\r\n";
  pelmora::testing::WriteBytes(dir.filePath("n.txt"), file);
  window->ImportNumberFile(dir.filePath("n.txt"));
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  Spin(800);  // late and held answers
  for (int i = 0; i < window->numberList().RowCount(); ++i)
    out.rows.push_back({window->numberList().GetCell(i, checking::kCarrierColumn),
                        window->numberList().GetCell(i, checking::kStatusColumn)});
  out.replyRowIndex = checking::ReplyRowIndex;
  out.takesInput = TakesADrop(*window, dir.filePath("n.txt"));
  delete window;
  return out;
}

}  // namespace

TEST(ServiceFaults, SplitRepliesFillRowsWithFailureTexts) {
  const Outcome o = RunAgainst({"--split"});
  // Only the first half of each answer holds the success word: each row gets the failure texts.
  ASSERT_EQ(o.rows.size(), 4u);
  for (const auto& r : o.rows) EXPECT_EQ(r, kUnreadable);
  EXPECT_EQ(o.replyRowIndex, 4);
  EXPECT_TRUE(o.takesInput);
}

TEST(ServiceFaults, MergedRepliesFillOneRowPerPair) {
  const Outcome o = RunAgainst({"--merge"});
  ASSERT_EQ(o.rows.size(), 4u);
  EXPECT_EQ(o.rows, (std::vector{kUnreadable, kUnreadable, kUnanswered, kUnanswered}));
  EXPECT_EQ(o.replyRowIndex, 2);
  EXPECT_TRUE(o.takesInput);
}

TEST(ServiceFaults, RefusedOrMissingAnswersShiftLaterRowsUp) {
  for (const char* mode : {"--refuse-every", "--silent-every"}) {
    const Outcome o = RunAgainst({mode, "2"});
    ASSERT_EQ(o.rows.size(), 4u) << mode;
    // The third number's answer lands one row up.
    EXPECT_EQ(o.rows, (std::vector{Row(kNumbers[0]), Row(kNumbers[2]), kUnanswered, kUnanswered}))
        << mode;
    EXPECT_EQ(o.replyRowIndex, 2) << mode;
  }
}

TEST(ServiceFaults, LateAnswersStillLandInOrder) {
  const Outcome o = RunAgainst({"--delay", "300"});
  ASSERT_EQ(o.rows.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(o.rows[i], Row(kNumbers[i])) << i;
  EXPECT_EQ(o.replyRowIndex, 4);
}

TEST(ServiceFaults, ClosedConnectionAndGarbageAreSurvived) {
  const Outcome closed = RunAgainst({"--close-after", "2"});
  ASSERT_EQ(closed.rows.size(), 4u);
  // Sends after the close fail silently.
  EXPECT_EQ(closed.rows,
            (std::vector{Row(kNumbers[0]), Row(kNumbers[1]), kUnanswered, kUnanswered}));
  EXPECT_EQ(closed.replyRowIndex, 2);
  EXPECT_TRUE(closed.takesInput);

  // Of four garbage answers the first and the third hold the success word (on a character
  // start, before the first NUL): each fills one row, in order, with the failure texts.
  const Outcome garbage = RunAgainst({"--garbage"});
  ASSERT_EQ(garbage.rows.size(), 4u);
  EXPECT_EQ(garbage.rows, (std::vector{kUnreadable, kUnreadable, kUnanswered, kUnanswered}));
  EXPECT_EQ(garbage.replyRowIndex, 2);
  EXPECT_TRUE(garbage.takesInput);
}

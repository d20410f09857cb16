// The client's query run against a misbehaving service: pelmora-sim in each fault mode, real
// sockets, the real work window. Whatever the service does, the client keeps running, still
// handles the input of its window, and pairs each answer with the one request waiting: every
// answer the service sends lands in its own request's row, refused rows stay empty, and an
// answer that never comes costs its own row only.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "checking/list/numberlist.h"
#include "checking/window/numberlistview.h"
#include "checking/window/querywindow.h"
#include "platform/codepage.h"
#include "platform/wait.h"
#include "service/channels.h"
#include "service/reconnect.h"
#include "standin.h"
#include "support/loopback_server.h"
#include "support/sim_process.h"
#include "support/statuswords.h"

using namespace pelmora;
using pelmora::testing::SimProcess;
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
  std::size_t waiting = 0;                                // requests still waiting for an answer
  bool takesInput = false;
  int boxes = 0;  // message boxes shown (and answered with OK)
};

// `named`: the stand-in's answers name their numbers; without, the order alone pairs them.
Outcome RunAgainst(const QStringList& faults, bool named = false) {
  Outcome out;
  SimProcess sim;
  if (!sim.Start(PELMORA_SIM_BINARY, named ? faults : faults + QStringList{"--no-echo"}))
    return out;
  platform::ScopedWaitScale fast(0.25);
  service::ReplyRouter router;
  service::CommandChannel command(router, nullptr);
  service::NoticeChannel notice(router, nullptr);
  command.Connect("127.0.0.1", sim.commandPort());
  notice.Connect("127.0.0.1", sim.noticePort());
  // As in the program, the command channel is connected again when the service closes it.
  service::Reconnector link(command, "127.0.0.1", sim.commandPort(), nullptr);
  link.Started(command.IsConnected());
  TempDir dir;
  QPointer<checking::QueryWindow> window = new checking::QueryWindow(
      checking::QuerySession{&router, &command, &notice, [] { return std::string("demo"); },
                             [] { return std::string("123456"); }, &link},
      dir.path());
  std::string file;
  for (const char* n : kNumbers) file += std::string(n) + "\r\n";
  pelmora::testing::WriteBytes(dir.filePath("n.txt"), file);
  window->ImportNumberFile(dir.filePath("n.txt"));
  QTimer boxWatch;
  QObject::connect(&boxWatch, &QTimer::timeout, [&out] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++out.boxes;
      box->button(QMessageBox::Ok)->click();
    }
  });
  boxWatch.start(10);
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  // Late and held answers: the stand-in holds a merged answer up to 1.5 s for a next one, which
  // does not come while it waits.
  SpinUntil([&] { return !window->queryRun().answerAwaited(); }, 2500);
  for (int i = 0; i < window->numberList().RowCount(); ++i)
    out.rows.push_back({window->numberList().GetCell(i, checking::kCarrierColumn),
                        window->numberList().GetCell(i, checking::kStatusColumn)});
  out.waiting = window->queryRun().answerAwaited() ? 1 : 0;
  out.takesInput = TakesADrop(*window, dir.filePath("n.txt"));
  delete window;
  return out;
}

}  // namespace

TEST(ServiceFaults, EveryAnswerLandsInItsOwnRow) {
  const std::vector<std::pair<std::string, std::string>> own = {Row(kNumbers[0]), Row(kNumbers[1]),
                                                                Row(kNumbers[2]), Row(kNumbers[3])};
  const struct {
    QStringList faults;
    std::vector<std::pair<std::string, std::string>> rows;
  } cases[] = {
      {{"--split"}, own},
      {{"--merge"}, own},
      {{"--delay", "300"}, own},
      {{"--refuse-every", "2"}, {Row(kNumbers[0]), kUnanswered, Row(kNumbers[2]), kUnanswered}},
      {{"--refuse-every", "3", "--merge", "--split"},
       {Row(kNumbers[0]), Row(kNumbers[1]), kUnanswered, Row(kNumbers[3])}},
      {{"--refuse-every", "1", "--merge"}, {kUnanswered, kUnanswered, kUnanswered, kUnanswered}},
      // A service slower than the gap that refuses a query at once and then answers it.
      {{"--delay", "300", "--double-every", "2"}, own},
      {{"--delay", "300", "--double-every", "1", "--split"}, own},
  };
  for (const auto& c : cases) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE(c.faults.join(' ').toStdString() + (named ? " (numbers named)" : ""));
      const Outcome o = RunAgainst(c.faults, named);
      EXPECT_EQ(o.rows, c.rows);
      EXPECT_EQ(o.waiting, 0u);
      EXPECT_TRUE(o.takesInput);
      EXPECT_EQ(o.boxes, 0);
    }
  }
}

// A request without an answer is given up: its row stays empty and the next request goes out.
// The last one still waits when the run ends (it is given up when its time is over).
TEST(ServiceFaults, AnAnswerThatNeverComesCostsOnlyItsOwnRow) {
  const Outcome o = RunAgainst({"--silent-every", "2"});
  ASSERT_EQ(o.rows.size(), 4u);
  EXPECT_EQ(o.rows, (std::vector{Row(kNumbers[0]), kUnanswered, Row(kNumbers[2]), kUnanswered}));
  EXPECT_EQ(o.waiting, 1u);
  EXPECT_EQ(o.boxes, 0);
}

TEST(ServiceFaults, ClosedConnectionAndGarbageAreSurvived) {
  const Outcome closed = RunAgainst({"--close-after", "2"});
  ASSERT_EQ(closed.rows.size(), 4u);
  // The service closes the connection after the second answer: no box, the connection is made
  // again, and the third and fourth numbers are answered on the new one.
  EXPECT_EQ(closed.rows,
            (std::vector{Row(kNumbers[0]), Row(kNumbers[1]), Row(kNumbers[2]), Row(kNumbers[3])}));
  EXPECT_EQ(closed.waiting, 0u);
  EXPECT_TRUE(closed.takesInput);
  EXPECT_EQ(closed.boxes, 0);

  // Of four garbage answers the first and the third hold the success word (on a character
  // start, before the first NUL): each fills its own row with the failure texts.
  const Outcome garbage = RunAgainst({"--garbage"});
  ASSERT_EQ(garbage.rows.size(), 4u);
  EXPECT_EQ(garbage.rows, (std::vector{kUnreadable, kUnanswered, kUnreadable, kUnanswered}));
  EXPECT_EQ(garbage.waiting, 0u);
  EXPECT_TRUE(garbage.takesInput);
}

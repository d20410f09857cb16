#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <deque>

#include "checking/import.h"
#include "checking/numberlist.h"
#include "checking/numberlistview.h"
#include "checking/queryrun.h"
#include "checking/querywindow.h"
#include "platform/wait.h"
#include "service/messages.h"
#include "support/loopback_server.h"
#include "support/statuswords.h"

using namespace pelmora;
using pelmora::testing::kStatusWords;
using pelmora::testing::LoopbackService;
using pelmora::testing::Spin;
using pelmora::testing::SpinUntil;
using pelmora::testing::TempDir;
using pelmora::testing::WriteBytes;

namespace {

const std::string kSuccess(service::words::kRequestSucceeded);
const std::string kJsonFailed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败

std::string Answer(const std::string& province, const std::string& city, const std::string& carrier,
                   const std::string& statusJson) {
  return "{\"code\":0,\"msg\":\"" + kSuccess + "\",\"phoneList\":[{\"province\":\"" + province +
         "\",\"city\":\"" + city + "\",\"operatorType\":\"" + carrier +
         "\",\"phoneStatus\":" + statusJson + "}]}";
}

// The answer for a number: place "P<number>", city "C", carrier "T", status its last digit
// modulo 6.
std::string AnswerFor(const std::string& tel) {
  return Answer("P" + tel, "C", "T", std::to_string((tel.back() - '0') % 6));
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

class QueryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    command = new service::CommandChannel(router, nullptr);
    notice = new service::NoticeChannel(router, nullptr);
    ASSERT_TRUE(command->Connect("127.0.0.1", service.command.port()));
    ASSERT_TRUE(notice->Connect("127.0.0.1", service.notice.port()));
    ASSERT_TRUE(SpinUntil(
        [&] { return service.command.clientConnected() && service.notice.clientConnected(); }));
    service.notice.onData = [this](const std::string&) {
      return "\xCA\xA3\xD3\xE0\xB5\xE3\xCA\xFD\xA3\xBA" + std::to_string(--points);  // 剩余点数：N
    };
    window = new checking::QueryWindow(
        checking::QuerySession{&router, command, notice, [] { return std::string("demo"); },
                               [] { return std::string("123456"); }},
        dir.path());
    window->show();
  }
  void TearDown() override {
    delete window;
    delete command;
    delete notice;
  }
  void Import(const std::string& bytes) {
    WriteBytes(dir.filePath("numbers.txt"), bytes);
    window->ImportNumberFile(dir.filePath("numbers.txt"));
  }

  TempDir dir;
  LoopbackService service;
  service::ReplyRouter router;
  QPointer<service::CommandChannel> command;
  QPointer<service::NoticeChannel> notice;
  QPointer<checking::QueryWindow> window;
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

  ASSERT_TRUE(SpinUntil([&] { return window->pendingRows().size() == 0; }));
  EXPECT_EQ(AnswerCells(window->numberList()),
            (std::vector{FilledBy("13800138000"), kEmpty, FilledBy("13700137002")}));
  EXPECT_EQ(window->pendingRows().ReplyRowIndex(), -1);
  ASSERT_TRUE(SpinUntil([&] { return window->标签2->text().endsWith("97"); }));
  EXPECT_EQ(window->标签2->text(), QString::fromUtf8("剩余点数：97"));
}

TEST_F(QueryRunTest, EmptyListSendsNothing) {
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  Spin(50);
  EXPECT_EQ(window->pendingRows().ReplyRowIndex(), -1);
  EXPECT_TRUE(service.command.received().empty());
  EXPECT_EQ(window->标签2->text(), QString::fromUtf8("剩余点数："));
}

// The service answers each request some time after it came, in order: answers of the first
// run are still under way when the second starts.
TEST_F(QueryRunTest, SecondClickDuringARunQueriesEverythingAgainAndEachAnswerFindsItsRow) {
  Import("11\r\n12\r\n13\r\n");
  std::deque<std::string> due;
  int requests = 0;
  service.command.onData = [&](const std::string& request) {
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
  ASSERT_TRUE(SpinUntil([&] { return due.empty() && window->pendingRows().size() == 0; }));
  EXPECT_EQ(AnswerCells(window->numberList()),
            (std::vector{FilledBy("11"), FilledBy("12"), FilledBy("13")}));
}

TEST_F(QueryRunTest, RequestsWaitingWhenTheServiceClosesAreForgotten) {
  Import("21\r\n22\r\n23\r\n");
  // The first request is answered; the second one's arrival closes the connection.
  service.command.onData = [&](const std::string& request) {
    if (Tels(request).at(0) == "21") return AnswerFor("21");
    QTimer::singleShot(0, window, [this] { service.command.CloseClient(); });
    return std::string();
  };
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  // The second request waited when the close came; the third found the channel closed.
  ASSERT_TRUE(SpinUntil([&] { return window->pendingRows().size() == 0; }));
  EXPECT_EQ(window->pendingRows().ReplyRowIndex(), -1);
  EXPECT_EQ(AnswerCells(window->numberList()), (std::vector{FilledBy("21"), kEmpty, kEmpty}));
  EXPECT_EQ(Tels(service.command.received()), (std::vector<std::string>{"21", "22"}));
}

TEST_F(QueryRunTest, ClosingTheWindowDuringARunEndsItQuietly) {
  Import("1\r\n2\r\n3\r\n4\r\n");
  QTimer::singleShot(20, window, [this] { window->close(); });
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  ASSERT_TRUE(SpinUntil([&] { return window.isNull(); }));
  Spin(300);
  EXPECT_EQ(Tels(service.command.received()), std::vector<std::string>{"1"});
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

/*
 * Drives the login window against a loopback service with a command and a notice listener. It
 * covers the start (layout, stored profile, announcement on the notice channel), saving the
 * profile and sending login requests on clicks, and showing refused and accepted answers. It also
 * covers the hand-over to a single query window, a resumable run that comes late, goodbyes on
 * close, an unreachable service and the order of the two connects. Each fixture test builds its
 * own temporary folder, service and wait scale, and holds windows in QPointer so it can see when
 * closing has destroyed one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "checking/journal/journalrecovery.h"
#include "checking/journal/runjournal.h"
#include "checking/list/numberlist.h"
#include "checking/window/querywindow.h"
#include "login/configfile.h"
#include "login/loginwindow.h"
#include "platform/codepage.h"
#include "platform/wait.h"
#include "platform/windows.h"
#include "service/messages.h"
#include "service/passworddigest.h"
#include "support/loopback_server.h"

using namespace pelmora;
using pelmora::testing::FileBytes;
using pelmora::testing::LoopbackService;
using pelmora::testing::Spin;
using pelmora::testing::SpinUntil;
using pelmora::testing::TempDir;

namespace {

// The reply the notice listener gives to the notice request; the window is expected to show it
// converted from GBK through Shown.
const std::string kAnnouncement = "\xB9\xAB\xB8\xE6\xA3\xBA hello";  // 公告： hello
const std::string kConfigName = "\xE9\x85\x8D\xE7\xBD\xAE";          // 配置 (UTF-8 file name)

service::ServiceEndpoint EndpointOf(LoopbackService& s) {
  return {QStringLiteral("127.0.0.1"), s.command.port(), s.notice.port()};
}

QString Shown(std::string_view gbk) { return platform::GbkToQString(gbk); }

}  // namespace

class LoginWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The notice listener answers only a chunk that is exactly the four request bytes; any other
    // chunk, including half of a request split across two reads, gets an empty string.
    service.notice.onData = [](const std::string& chunk) {
      return chunk == "\xB9\xAB\xB8\xE6" ? kAnnouncement : std::string();
    };
  }
  QString configPath() const { return dir.path() + "/" + QString::fromStdString(kConfigName); }

  TempDir dir;
  LoopbackService service;
  // Scales the waits of the code under test by 0.05 while the fixture lives, so connect and reply
  // timeouts end quickly.
  platform::ScopedWaitScale fast{0.05};
};

TEST_F(LoginWindowTest, StartsWithLayoutAnnouncementAndStoredAccount) {
  login::ConfigFile(dir.path()).WriteUser("demo");
  // The stored password holds a non-ASCII GBK byte pair, and Password() must hand it back byte for
  // byte.
  login::ConfigFile(dir.path())
      .WritePassword(
          "\xC3\xDC"
          "123");  // GBK password
  QPointer<login::LoginWindow> w = new login::LoginWindow(EndpointOf(service), dir.path());
  w->show();
  w->OpenSession();

  EXPECT_EQ(w->windowTitle(), "Pelmora");
  EXPECT_EQ(w->size(), QSize(380, 250));
  EXPECT_EQ(w->pos(), QPoint(50, 50));
  // Each child is found by its object name and its geometry is compared with a fixed rectangle, so
  // a renamed widget fails the lookup before any geometry check.
  struct Place {
    const char* name;
    QRect rect;
  } places[] = {{"标签1", {152, 16, 112, 104}},  {"编辑框1", {185, 21, 160, 32}},
                {"编辑框2", {185, 69, 160, 32}}, {"按钮1", {32, 114, 80, 32}},
                {"按钮2", {136, 112, 80, 32}},   {"标签2", {16, 17, 120, 32}},
                {"标签3", {8, 160, 360, 56}}};
  for (const auto& p : places) {
    auto* child = w->findChild<QWidget*>(QString::fromUtf8(p.name));
    ASSERT_NE(child, nullptr) << p.name;
    EXPECT_EQ(child->geometry(), p.rect) << p.name;
  }
  EXPECT_EQ(w->按钮1->text(), QString::fromUtf8("登录"));
  EXPECT_EQ(w->按钮2->text(), QString::fromUtf8("注册"));
  EXPECT_EQ(w->标签1->text(), QString::fromUtf8("\n账号：\n\n\n\n密码："));
  EXPECT_EQ(w->编辑框2->echoMode(), QLineEdit::Password);
  EXPECT_EQ(w->编辑框1->text(), "demo");
  EXPECT_EQ(w->Password(),
            "\xC3\xDC"
            "123");

  // Both channels connected; the notice request went out on the notice channel only.
  ASSERT_TRUE(service.notice.WaitForBytes(4));
  EXPECT_EQ(service.notice.received(), "\xB9\xAB\xB8\xE6");
  EXPECT_EQ(service.command.connections(), 1);
  // The announcement arrives after OpenSession returns, so the test spins until 标签3 is filled; the
  // text must equal the reply converted from GBK.
  ASSERT_TRUE(SpinUntil([&] { return !w->标签3->text().isEmpty(); }));
  EXPECT_EQ(w->标签3->text(), Shown(kAnnouncement));
  // No answer has come on the command channel yet, so 标签2 stays empty.
  EXPECT_TRUE(w->标签2->text().isEmpty());
  delete w;
}

TEST_F(LoginWindowTest, LoginSavesProfileSendsRequestAndShowsAnswers) {
  QPointer<login::LoginWindow> w = new login::LoginWindow(EndpointOf(service), dir.path());
  w->show();
  w->OpenSession();
  // First start: no profile, empty boxes; a click saves both keys even when empty.
  EXPECT_TRUE(w->编辑框1->text().isEmpty());
  QTest::mouseClick(w->按钮1, Qt::LeftButton);
  // The profile is compared byte for byte: CRLF line ends, a bracketed section name in code page
  // bytes, and both keys present with empty values.
  EXPECT_EQ(FileBytes(configPath()), "[\xC5\xE4\xD6\xC3]\r\nuser=\r\npwd=\r\n");
  ASSERT_TRUE(service.command.WaitForBytes(service::LoginRequest("", "").size()));
  EXPECT_EQ(service.command.received(), service::LoginRequest("", ""));

  w->编辑框1->setText("demo01");
  w->编辑框2->setText("123456");
  QTest::mouseClick(w->按钮1, Qt::LeftButton);
  const std::string second = service::LoginRequest("demo01", "123456");
  // The second request follows the first on the same connection, so the wait counts both lengths
  // and the comparison skips past the first.
  ASSERT_TRUE(service.command.WaitForBytes(service::LoginRequest("", "").size() + second.size()));
  EXPECT_EQ(service.command.received().substr(service::LoginRequest("", "").size()), second);
  // The request for this account and password is pinned at 67 bytes.
  EXPECT_EQ(second.size(), 67u);
  EXPECT_EQ(login::ConfigFile(dir.path()).ReadUser(), "demo01");
  EXPECT_EQ(login::ConfigFile(dir.path()).ReadPassword(), "123456");

  // A refusal shows its text in 标签2 and creates no query window.
  service.command.Send(std::string(service::words::kLoginRefused));
  ASSERT_TRUE(SpinUntil([&] { return !w->标签2->text().isEmpty(); }));
  EXPECT_EQ(w->标签2->text(), QString::fromUtf8("登陆失败"));
  EXPECT_EQ(w->queryWindow(), nullptr);

  // During the hand-over's wait the answer shows and the login window is still up.
  QString labelDuringWait;
  // workWindowDuringWait starts true, so a false result proves the probe actually looked while no
  // query window existed.
  bool visibleDuringWait = false, workWindowDuringWait = true;
  QTimer probe;
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // The probe records only the first tick at which 标签2 reads the success text, catching the
    // moment between the answer and the hand-over.
    if (!labelDuringWait.isEmpty() || w->标签2->text() != QString::fromUtf8("登陆成功")) return;
    labelDuringWait = w->标签2->text();
    visibleDuringWait = w->isVisible();
    workWindowDuringWait = w->queryWindow() != nullptr;
  });
  probe.start();
  service.command.Send(std::string(service::words::kLoginAccepted));
  ASSERT_TRUE(SpinUntil([&] { return w->queryWindow() != nullptr; }));
  probe.stop();
  EXPECT_EQ(labelDuringWait, QString::fromUtf8("登陆成功"));
  EXPECT_TRUE(visibleDuringWait);
  EXPECT_FALSE(workWindowDuringWait);
  // After the hand-over the login window is hidden rather than destroyed, and the query window is
  // shown.
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(w->queryWindow()->isVisible());
  EXPECT_TRUE(w->queryWindow()->hasSleepInhibitor());  // during runs

  // Closing the work window destroys the login window at once, which says goodbye.
  const size_t before = service.command.received().size();
  w->queryWindow()->close();
  ASSERT_TRUE(SpinUntil([&] { return w.isNull(); }));
  // Waits for 10 more bytes: the six of demo01 and the four fixed bytes that follow the account.
  ASSERT_TRUE(service.command.WaitForBytes(before + 10));
  EXPECT_EQ(service.command.received().substr(before), "demo01\xC0\xEB\xBF\xAA");
}

TEST_F(LoginWindowTest, SecondAcceptedLoginBringsTheSameWorkWindowBack) {
  QPointer<login::LoginWindow> w = new login::LoginWindow(EndpointOf(service), dir.path());
  w->show();
  w->OpenSession();
  ASSERT_TRUE(SpinUntil([&] { return service.command.clientConnected(); }));
  // Two accepted answers 30 ms apart; the second must reuse the query window the first one
  // created.
  service.command.Send(std::string(service::words::kLoginAccepted));
  Spin(30);
  service.command.Send(std::string(service::words::kLoginAccepted));
  ASSERT_TRUE(SpinUntil([&] { return w->queryWindow() != nullptr; }));
  QPointer<checking::QueryWindow> first = w->queryWindow();
  // After 300 ms the pointer is unchanged, and exactly one QueryWindow is among the top-level
  // widgets.
  Spin(300);
  EXPECT_EQ(w->queryWindow(), first.data());
  int workWindows = 0;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (qobject_cast<checking::QueryWindow*>(t)) ++workWindows;
  EXPECT_EQ(workWindows, 1);
  delete w->queryWindow();
}

// The start brings journals back on a thread of its own, which may end after the login: a run
// kept for going on that comes then is asked about in the work window all the same.
TEST_F(LoginWindowTest, ARunKeptForGoingOnThatComesAfterTheLoginIsAskedAbout) {
  // Three rows with consecutive numbers in column 1 are journalled for account demo: the run
  // starts for 3 rows and one cell is written. The journal closes at the end of its scope, before
  // recovery reads it.
  checking::NumberList list;
  for (int row = 0; row < 3; ++row)
    list.SetCell(list.AppendRow(), 1, std::to_string(13800000000LL + row));
  {
    checking::RunJournal journal(dir.path(), "demo");
    journal.RunStarted(list.Store(), 3);
    journal.CellsWritten(0, "P", "\xBF\xD5\xBA\xC5");  // 空号
  }
  // Recovery must offer the run as resumable, or the rest of the test has nothing to hand over.
  std::shared_ptr<checking::ResumableRun> kept = checking::RecoverJournals(dir.path()).resumable;
  ASSERT_TRUE(kept);

  QPointer<login::LoginWindow> w = new login::LoginWindow(EndpointOf(service), dir.path());
  w->show();
  w->OpenSession();
  w->编辑框1->setText(QStringLiteral("demo"));
  ASSERT_TRUE(SpinUntil([&] { return service.command.clientConnected(); }));
  service.command.Send(std::string(service::words::kLoginAccepted));
  ASSERT_TRUE(SpinUntil([&] { return w->queryWindow() != nullptr; }));
  // The run is handed over only after the query window exists, as a recovery that ends after the
  // login would hand it over.
  w->SetResumableRun(kept);
  QMessageBox* box = nullptr;
  // Spins until a visible modal message box is active; its text must be the run's question in
  // display form.
  ASSERT_TRUE(SpinUntil([&] {
    box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box != nullptr && box->isVisible();
  }));
  EXPECT_EQ(box->text(), platform::DisplayText(kept->QuestionText()));
  box->reject();  // no answer: asked again at the next start
  delete w->queryWindow();
}

TEST_F(LoginWindowTest, ClosingBeforeLoginSendsLeaveNotice) {
  QPointer<login::LoginWindow> w = new login::LoginWindow(EndpointOf(service), dir.path());
  w->show();
  w->OpenSession();
  w->编辑框1->setText(QString::fromUtf8("张三"));
  ASSERT_TRUE(SpinUntil([&] { return service.command.clientConnected(); }));
  w->close();  // closing destroys it
  ASSERT_TRUE(SpinUntil([&] { return w.isNull(); }));
  // Eight bytes: the account in GBK (two bytes for each of its two characters) and the same four
  // fixed bytes as after a login.
  ASSERT_TRUE(service.command.WaitForBytes(8));
  EXPECT_EQ(service.command.received(), "\xD5\xC5\xC8\xFD\xC0\xEB\xBF\xAA");
}

TEST_F(LoginWindowTest, UnreachableServiceLeavesWindowUsableAndSilent) {
  service::ServiceEndpoint closed;
  {
    // Both servers listen on free ports and are destroyed at the end of the block, leaving two
    // port numbers on which nothing listens.
    QTcpServer a, b;
    a.listen(QHostAddress::LocalHost, 0);
    b.listen(QHostAddress::LocalHost, 0);
    closed = {QStringLiteral("127.0.0.1"), a.serverPort(), b.serverPort()};
  }
  QPointer<login::LoginWindow> w = new login::LoginWindow(closed, dir.path());
  w->show();
  w->OpenSession();
  w->编辑框1->setText("u");
  // The click still saves the account although both connects failed; after 100 ms neither label
  // has text.
  QTest::mouseClick(w->按钮1, Qt::LeftButton);
  Spin(100);
  EXPECT_TRUE(w->标签3->text().isEmpty());
  EXPECT_TRUE(w->标签2->text().isEmpty());
  EXPECT_EQ(login::ConfigFile(dir.path()).ReadUser(), "u");
  delete w;
}

// The command channel connects first, the notice channel second. The command listener's
// queue is kept full at first, so the client's connect to it cannot complete; while it waits,
// the notice listener must not have seen a connection.
TEST(LoginWindowOrder, CommandChannelConnectsBeforeNoticeChannel) {
  // Opens a listening IPv4 socket on loopback with the given backlog, on a port the system picks,
  // and returns its bound address.
  auto listenOn = [](int& fd, int backlog) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, backlog);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
  };
  int cfd, nfd;
  // The command listener gets backlog 0, so the one filler connection is enough to hold the
  // client's connect; the notice listener gets 4.
  sockaddr_in caddr = listenOn(cfd, 0), naddr = listenOn(nfd, 4);
  // Fill the command listener's accept queue.
  int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&caddr), sizeof caddr), 0);

  // noticeEarly records whether the notice listener had a pending connection 300 ms in, while the
  // command connect was still held; checked keeps the notice thread from accepting until after
  // that look.
  std::atomic<bool> noticeEarly{false};
  std::atomic<bool> checked{false};
  std::thread command([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pollfd p{nfd, POLLIN, 0};
    // A zero-timeout poll on a listening socket reports POLLIN when a connection is waiting to be
    // accepted.
    noticeEarly = ::poll(&p, 1, 0) > 0;
    checked = true;
    ::close(::accept(cfd, nullptr, nullptr));  // the filler: makes room for the client
    ::close(::accept(cfd, nullptr, nullptr));
  });
  std::thread notice([&] {
    while (!checked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(::accept(nfd, nullptr, nullptr));
  });
  TempDir dir;
  {
    login::LoginWindow w(
        {QStringLiteral("127.0.0.1"), ntohs(caddr.sin_port), ntohs(naddr.sin_port)}, dir.path());
    // OpenSession runs both connects, so the threads accept the held command connect and then the
    // notice connect while it runs; the joins then find both threads done.
    w.OpenSession();
    command.join();
    notice.join();
  }
  ::close(filler);
  ::close(cfd);
  ::close(nfd);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(noticeEarly);
}

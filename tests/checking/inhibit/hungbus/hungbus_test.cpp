// A session bus that takes the connection and then never answers: the window's event thread
// must not wait for it. A program of its own, because a process connects to its buses once.
#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTest>
#include <vector>

#include "checking/window/querywindow.h"
#include "platform/wait.h"
#include "support/loopback_server.h"

using namespace pelmora;
using pelmora::testing::LoopbackService;
using pelmora::testing::SpinUntil;
using pelmora::testing::TempDir;
using pelmora::testing::WriteBytes;

TEST(HungBusTest, ARunGoesOnWhileTheSessionBusDoesNotAnswer) {
  TempDir dir;
  QLocalServer bus;
  ASSERT_TRUE(bus.listen(dir.filePath("bus")));
  std::vector<QLocalSocket*> clients;  // taken, read, never answered
  QObject::connect(&bus, &QLocalServer::newConnection, [&] {
    while (QLocalSocket* client = bus.nextPendingConnection()) clients.push_back(client);
  });
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath("bus").toUtf8());
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.filePath("none").toUtf8());

  LoopbackService service;
  service::ReplyRouter router;
  QPointer<service::CommandChannel> command = new service::CommandChannel(router, nullptr);
  QPointer<service::NoticeChannel> notice = new service::NoticeChannel(router, nullptr);
  ASSERT_TRUE(command->Connect("127.0.0.1", service.command.port()));
  ASSERT_TRUE(notice->Connect("127.0.0.1", service.notice.port()));
  ASSERT_TRUE(SpinUntil(
      [&] { return service.command.clientConnected() && service.notice.clientConnected(); }));
  int requests = 0;
  service.command.onData = [&](const std::string&) {
    ++requests;
    return std::string("{\"code\":3,\"msg\":\"busy\"}");
  };
  const platform::ScopedWaitScale fast(0.1);
  auto window = std::make_unique<checking::QueryWindow>(
      checking::QuerySession{&router, command, notice, [] { return std::string("demo"); },
                             [] { return std::string("123456"); }},
      dir.path(), /*desktop=*/true);
  WriteBytes(dir.filePath("numbers.txt"), "13800138000\r\n13800138001\r\n13800138002\r\n");
  window->ImportNumberFile(dir.filePath("numbers.txt"));

  QTest::mouseClick(window->按钮1, Qt::LeftButton);  // returns when the run is over

  // The run has sent every number while the bus, asked before the first, still has not
  // answered: its connection is open and nothing was written to it.
  EXPECT_EQ(requests, 3);
  ASSERT_TRUE(SpinUntil([&] { return !clients.empty() && clients[0]->bytesAvailable() > 0; }));
  EXPECT_EQ(clients[0]->state(), QLocalSocket::ConnectedState);

  // The bus goes away; the worker that waited on it ends, and nothing is left held.
  for (QLocalSocket* client : clients) client->abort();
  window.reset();
  delete command;
  delete notice;
}

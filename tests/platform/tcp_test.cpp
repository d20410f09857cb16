#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/tcp.h"
#include "platform/wait.h"
#include "support/dropping_listener.h"
#include "support/loopback_server.h"

using pelmora::platform::ScopedWaitScale;
using pelmora::platform::TcpClient;
using pelmora::testing::DroppingListener;
using pelmora::testing::LoopbackEndpoint;
using pelmora::testing::Spin;
using pelmora::testing::SpinUntil;

// A host that drops the connection request: the connect gives up at its time (scaled down
// here), reports failure, and the event loop keeps running while it waits.
TEST(TcpClient, ConnectToADroppingHostGivesUpAtItsTimeWhileEventsGoOn) {
  DroppingListener host;
  ASSERT_TRUE(host.ok());
  ScopedWaitScale fast(0.03);  // 10 s become 300 ms
  const int limit = pelmora::platform::ScaledWaitMilliseconds(TcpClient::kConnectMilliseconds);
  ASSERT_EQ(limit, 300);

  TcpClient client;
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(20);
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(client.Connect(QStringLiteral("127.0.0.1"), host.port()));
  const qint64 took = clock.elapsed();
  tick.stop();
  EXPECT_GE(took, limit);
  EXPECT_LT(took, 10000);  // the kernel's own give-up would take minutes
  EXPECT_GT(ticks, 2) << "timers must run while the connect waits";
  EXPECT_FALSE(client.IsConnected());
  EXPECT_FALSE(client.Send("x"));
}

// A refused connect ends at once, and a later connect on the same client still works.
TEST(TcpClient, RefusedConnectEndsAtOnceAndTheClientConnectsLater) {
  LoopbackEndpoint server;
  quint16 closedPort = 0;
  {
    LoopbackEndpoint gone;
    closedPort = gone.port();
  }
  TcpClient client;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(client.Connect(QStringLiteral("127.0.0.1"), closedPort));
  EXPECT_LT(clock.elapsed(), TcpClient::kConnectMilliseconds);
  ASSERT_TRUE(client.Connect(QStringLiteral("127.0.0.1"), server.port()));
  EXPECT_TRUE(client.Send("ok"));
  ASSERT_TRUE(server.WaitForBytes(2));
  EXPECT_EQ(server.received(), "ok");
}

// Arrivals held meanwhile come out once released, each as it arrived, oldest first, before
// anything that arrives later.
TEST(TcpClient, HeldArrivalsComeOutInOrderWhenReleased) {
  LoopbackEndpoint server;
  TcpClient client;
  std::vector<std::string> seen;
  QObject::connect(&client, &TcpClient::DataArrived,
                   [&](const std::string& bytes) { seen.push_back(bytes); });
  ASSERT_TRUE(client.Connect(QStringLiteral("127.0.0.1"), server.port()));
  ASSERT_TRUE(SpinUntil([&] { return server.clientConnected(); }));

  client.HoldArrivals(true);
  server.Send("first");
  Spin(150);
  server.Send("second");
  Spin(150);
  EXPECT_TRUE(seen.empty());
  client.HoldArrivals(false);
  server.Send("third");
  ASSERT_TRUE(SpinUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
}

// The peer sends and closes while arrivals are held: nothing comes out until they are
// released, then the bytes, in order, and the close after them, once.
TEST(TcpClient, CloseWhileHeldComesAfterTheHeldArrivalsOnce) {
  LoopbackEndpoint server;
  TcpClient client;
  std::vector<std::string> seen;  // each arrival's bytes; an empty entry for the close
  QObject::connect(&client, &TcpClient::DataArrived, [&](const std::string& bytes) {
    ASSERT_FALSE(bytes.empty());
    seen.push_back(bytes);
  });
  QObject::connect(&client, &TcpClient::Closed, [&] { seen.emplace_back(); });
  ASSERT_TRUE(client.Connect(QStringLiteral("127.0.0.1"), server.port()));
  ASSERT_TRUE(SpinUntil([&] { return server.clientConnected(); }));

  client.HoldArrivals(true);
  const std::string sent = "{\"code\":0}\xC7\xEB\xC7\xF3\xB3\xC9\xB9\xA6";
  server.Send(sent.substr(0, 4));
  server.Send(sent.substr(4));
  server.CloseClient();
  ASSERT_TRUE(SpinUntil([&] { return !client.IsConnected(); }));
  Spin(100);  // anything wrongly handed over meanwhile would have come out by now
  EXPECT_TRUE(seen.empty());

  client.HoldArrivals(false);
  const auto closes = [&] { return std::count(seen.begin(), seen.end(), std::string()); };
  ASSERT_TRUE(SpinUntil([&] { return closes() > 0; }));
  Spin(100);  // a second close would have come out by now
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(closes(), 1) << "one close";
  EXPECT_TRUE(seen.back().empty()) << "the close comes last";
  std::string bytes;
  for (const std::string& arrival : seen) bytes += arrival;
  EXPECT_EQ(bytes, sent);
}

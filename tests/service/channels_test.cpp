/*
 * Checks the command and notice channels against a loopback endpoint. Bytes a channel sends reach
 * the server, and replies the server sends back go through a ReplyRouter to the handlers
 * registered for each reply kind and owner QObject. A query answer that is only partly in is held
 * in the channel until the rest arrives. The tests also cover handlers whose owner is gone, a
 * handler that waits while events are handled, and refused or closed connections.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTimer>

#include "platform/wait.h"
#include "service/channels.h"
#include "support/loopback_server.h"

using namespace pelmora::service;
using pelmora::testing::LoopbackEndpoint;
using pelmora::testing::Spin;
using pelmora::testing::SpinUntil;

namespace {
// Kept as std::string so the same values can be sent by the server and compared with what the
// handlers receive.
const std::string kOk(words::kLoginAccepted);
const std::string kRefused(words::kLoginRefused);
}  // namespace

TEST(Channels, ConnectSendAndRouteAnswers) {
  LoopbackEndpoint server;
  ReplyRouter router;
  QObject owner;
  std::vector<std::string> accepted, queries;
  // The handler is keyed by reply kind and tied to owner, which outlives every reply in this test.
  router.On(CommandReply::LoginAccepted, &owner,
            [&](const std::string& r) { accepted.push_back(r); });
  router.On(CommandReply::QueryAnswer, &owner, [&](const std::string& r) { queries.push_back(r); });

  CommandChannel channel(router, nullptr);
  ASSERT_TRUE(channel.Connect("127.0.0.1", server.port()));
  EXPECT_TRUE(channel.Send("abc"));
  // The test waits for all three bytes of "abc" before reading received(), so it never compares a
  // partial read.
  ASSERT_TRUE(server.WaitForBytes(3));
  EXPECT_EQ(server.received(), "abc");

  server.Send(kOk);
  ASSERT_TRUE(SpinUntil([&] { return accepted.size() == 1; }));
  EXPECT_EQ(accepted[0], kOk);

  // A query answer split over two arrivals is routed once, whole.
  const std::string answer = "{\"msg\":\"" + std::string(words::kRequestSucceeded) + "\",\"x\":1}";
  // The first piece is the opening of the answer up to and including the success word, so it
  // already holds the word but not the closing brace; the channel must keep it rather than route
  // it.
  const size_t cut = answer.find("\",\"x\"");  // just after the word
  server.Send(answer.substr(0, cut));
  ASSERT_TRUE(SpinUntil([&] { return channel.HeldAnswer() == answer.substr(0, cut); }));
  EXPECT_TRUE(queries.empty());
  server.Send(answer.substr(cut));
  ASSERT_TRUE(SpinUntil([&] { return queries.size() == 1; }));
  EXPECT_EQ(queries[0], answer);
  // Once the whole answer has been routed, nothing stays held for the next arrival.
  EXPECT_EQ(channel.HeldAnswer(), "");
}

TEST(Channels, HandlersOfDestroyedOwnersAreSkipped) {
  LoopbackEndpoint server;
  ReplyRouter router;
  int calls = 0;
  {
    // The owner is destroyed at the end of this block, before any reply can arrive, so its handler
    // must never run.
    QObject owner;
    router.On(CommandReply::LoginRefused, &owner, [&](const std::string&) { ++calls; });
  }
  CommandChannel channel(router, nullptr);
  ASSERT_TRUE(channel.Connect("127.0.0.1", server.port()));
  // The test waits until the server has the client, so the reply it sends goes down this
  // connection.
  ASSERT_TRUE(SpinUntil([&] { return server.clientConnected(); }));
  server.Send(kRefused);
  // Waits 200 ms so that a wrongly routed reply would have raised calls.
  Spin(200);
  EXPECT_EQ(calls, 0);
}

TEST(Channels, NestedWaitInsideHandlerStillSeesLaterArrivals) {
  // A handler that waits handling events (as the login hand-over does) must still receive
  // the next reply on the same connection while it waits.
  LoopbackEndpoint server;
  ReplyRouter router;
  QObject owner;
  std::vector<std::string> seen;
  router.On(CommandReply::LoginAccepted, &owner, [&](const std::string& r) {
    seen.push_back(r);
    // The refusal is sent at 150 ms, inside this 400 ms wait, so it is routed before "wait over"
    // is recorded.
    pelmora::platform::WaitHandlingEvents(400);
    seen.push_back("wait over");
  });
  router.On(CommandReply::LoginRefused, &owner, [&](const std::string& r) { seen.push_back(r); });
  CommandChannel channel(router, nullptr);
  ASSERT_TRUE(channel.Connect("127.0.0.1", server.port()));
  ASSERT_TRUE(SpinUntil([&] { return server.clientConnected(); }));
  server.Send(kOk);
  // The second reply goes out while the first handler is still waiting.
  QTimer::singleShot(150, [&] { server.Send(kRefused); });
  ASSERT_TRUE(SpinUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<std::string>{kOk, kRefused, "wait over"}));
}

TEST(Channels, RefusedConnectionFailsSilently) {
  quint16 port;
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The port comes from a probe that listens on port 0 and is closed at the end of the block, so
    // the connect below expects to be refused.
    port = probe.serverPort();
  }
  ReplyRouter router;
  NoticeChannel channel(router, nullptr);
  EXPECT_FALSE(channel.Connect("127.0.0.1", port));
  EXPECT_FALSE(channel.IsConnected());
  // Send on a channel that never connected returns false.
  EXPECT_FALSE(channel.Send("\xB9\xAB\xB8\xE6"));
}

TEST(Channels, ServiceClosingTheConnectionMakesLaterSendsFail) {
  LoopbackEndpoint server;
  ReplyRouter router;
  CommandChannel channel(router, nullptr);
  ASSERT_TRUE(channel.Connect("127.0.0.1", server.port()));
  ASSERT_TRUE(SpinUntil([&] { return server.clientConnected(); }));
  server.CloseClient();
  // The channel notices the close only by handling events, so the test spins until IsConnected
  // turns false.
  ASSERT_TRUE(SpinUntil([&] { return !channel.IsConnected(); }));
  EXPECT_FALSE(channel.Send("x"));
}

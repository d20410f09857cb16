// The command channel over a real loopback connection: answers routed one by one however TCP
// delivers them, the close of the service, and handlers that destroy what routes them.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include "service/channels.h"
#include "support/loopback_server.h"

using namespace pelmora::service;
using pelmora::testing::LoopbackEndpoint;
using pelmora::testing::SpinUntil;

namespace {

const std::string kSuccess(words::kRequestSucceeded);
const std::string kAnswer =
    "{\"msg\":\"" + kSuccess + "\",\"phoneList\":[{\"province\":\"\xB1\x5D\"}]}";
const std::string kRefusal = "{\"code\":3,\"msg\":\"\xCF\xB5\xCD\xB3\xB7\xB1\xC3\xA6\"}";
const std::string kNoPoints = "\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3";  // 点数不足

// What owns the router and the channel, as the login window does: the router is a member, the
// channel a child, so the router goes first when the owner is destroyed.
struct Owner : QObject {
  ReplyRouter router;
  CommandChannel* channel = new CommandChannel(router, this);
};

// A connected owner whose every query-side answer is recorded, with the number of answers of
// its arrival that follow it.
struct Connected {
  LoopbackEndpoint server;
  QPointer<Owner> owner = new Owner;
  std::vector<std::string> answers;
  std::vector<std::size_t> following;

  Connected() {
    owner->router.OnAnswer(CommandReply::QueryAnswer, owner,
                           [this](const std::string& r, const AnswerArrival& arrival) {
                             answers.push_back(r);
                             following.push_back(arrival.answersBehind);
                           });
  }
  ~Connected() { delete owner.data(); }
  bool Connect() {
    return owner->channel->Connect("127.0.0.1", server.port()) &&
           SpinUntil([&] { return server.clientConnected(); });
  }
};

}  // namespace

TEST(CommandChannel, AnswersAreRoutedOneByOneHoweverTheyArrive) {
  Connected c;
  ASSERT_TRUE(c.Connect());

  // Two answers and a refusal text in one write.
  c.server.Send(kAnswer + kRefusal + kNoPoints);
  ASSERT_TRUE(SpinUntil([&] { return c.answers.size() == 3; }));
  EXPECT_EQ(c.answers, (std::vector<std::string>{kAnswer, kRefusal, kNoPoints}));
  EXPECT_EQ(c.following, (std::vector<std::size_t>{2, 1, 0}));

  // One answer in two writes, the first one handled before the second is sent.
  const std::size_t cut = kAnswer.find("\xB1\x5D") + 1;  // between the bytes of a character
  c.server.Send(kRefusal + kAnswer.substr(0, cut));
  ASSERT_TRUE(SpinUntil([&] { return c.owner->channel->HeldAnswer() == kAnswer.substr(0, cut); }));
  EXPECT_EQ(c.answers.size(), 4u);
  c.server.Send(kAnswer.substr(cut));
  ASSERT_TRUE(SpinUntil([&] { return c.answers.size() == 5; }));
  EXPECT_EQ(c.answers[3], kRefusal);
  EXPECT_EQ(c.answers[4], kAnswer);
  // The refusal was the last answer of its arrival, the answer the only one of its own.
  EXPECT_EQ(c.following, (std::vector<std::size_t>{2, 1, 0, 0, 0}));
}

TEST(CommandChannel, AnswersEndedByNulAndAnswersCutShortAreRoutedOneByOne) {
  Connected c;
  ASSERT_TRUE(c.Connect());

  // A service that ends its answers with NUL, two answers in one write.
  c.server.Send(kAnswer + std::string(1, '\0') + kRefusal + std::string(1, '\0'));
  ASSERT_TRUE(SpinUntil([&] { return c.answers.size() == 2; }));
  EXPECT_EQ(c.answers, (std::vector<std::string>{kAnswer, kRefusal}));

  // An answer cut short where a value may start, then whole answers in pieces, each write
  // handled before the next is sent: the first refusal could still be its inner value.
  const std::string piece = kAnswer.substr(0, kAnswer.find('[') + 1);
  std::string expectedHeld = piece;
  for (const std::string& write : {piece, kRefusal.substr(0, 10), kRefusal.substr(10)}) {
    c.server.Send(write);
    expectedHeld = write == piece ? piece : expectedHeld + write;
    ASSERT_TRUE(SpinUntil([&] { return c.owner->channel->HeldAnswer() == expectedHeld; }));
  }
  EXPECT_EQ(c.answers.size(), 2u);
  c.server.Send(kRefusal);
  ASSERT_TRUE(SpinUntil([&] { return c.answers.size() == 5; }));
  EXPECT_EQ(c.answers, (std::vector<std::string>{kAnswer, kRefusal, piece, kRefusal, kRefusal}));
  EXPECT_EQ(c.owner->channel->HeldAnswer(), "");
  // The piece, the refusal it held and the one after it came out of the last arrival.
  EXPECT_EQ(c.following, (std::vector<std::size_t>{1, 0, 2, 1, 0}));
}

TEST(CommandChannel, ServiceClosingGivesOutTheHeldPieceThenTellsSo) {
  const std::string piece = kAnswer.substr(0, kAnswer.size() - 3);
  struct CloseCase {
    const char* name;
    std::string sent;
    std::vector<std::string> events;
  };
  const CloseCase cases[] = {
      {"a piece held", kRefusal + piece, {kRefusal, piece, "closed"}},
      {"nothing held", kRefusal, {kRefusal, "closed"}},
  };
  for (const CloseCase& k : cases) {
    Connected c;
    ASSERT_TRUE(c.Connect()) << k.name;
    std::vector<std::string> events;
    c.owner->router.On(CommandReply::QueryAnswer, c.owner,
                       [&](const std::string& r) { events.push_back(r); });
    QObject::connect(c.owner->channel, &CommandChannel::ClosedByService,
                     [&] { events.push_back("closed"); });
    c.server.Send(k.sent);
    c.server.CloseClient();
    ASSERT_TRUE(SpinUntil([&] { return !events.empty() && events.back() == "closed"; })) << k.name;
    EXPECT_EQ(events, k.events) << k.name;
    EXPECT_EQ(c.owner->channel->HeldAnswer(), "") << k.name;
  }
}

TEST(CommandChannel, AnswersArrivingDuringANestedWaitAreRoutedInStreamOrder) {
  Connected c;
  ASSERT_TRUE(c.Connect());
  std::vector<std::string> seen;
  bool waited = false;
  c.owner->router.On(CommandReply::QueryAnswer, c.owner, [&](const std::string& r) {
    seen.push_back(r);
    if (r != kAnswer || waited) return;
    waited = true;
    // While this handler waits, a later arrival comes: the answer queued behind this one goes
    // first.
    c.server.Send(kNoPoints);
    SpinUntil([&] { return seen.size() == 3; });
    seen.push_back("wait over");
  });
  c.server.Send(kAnswer + kRefusal);
  ASSERT_TRUE(SpinUntil([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen, (std::vector<std::string>{kAnswer, kRefusal, kNoPoints, "wait over"}));
  // Routed during the wait, the later arrival still counts on its own.
  EXPECT_EQ(c.following, (std::vector<std::size_t>{1, 0, 0}));
}

TEST(CommandChannel, HandlerDestroyingTheOwnerEndsTheDispatchQuietly) {
  // The owner (router and channel) goes inside a handler of the first answer, directly or
  // during the handler's nested wait. Neither the later handlers of that answer nor the answers
  // queued behind it are routed, and nothing of the owner is touched afterwards.
  for (const bool duringWait : {false, true}) {
    Connected c;
    ASSERT_TRUE(c.Connect());
    int calls = 0;
    int later = 0;
    c.owner->router.On(CommandReply::QueryAnswer, c.owner, [&](const std::string&) {
      ++calls;
      if (!duringWait) {
        delete c.owner.data();
        return;
      }
      QTimer::singleShot(0, [&] { delete c.owner.data(); });
      SpinUntil([&] { return !c.owner; });
    });
    c.owner->router.On(CommandReply::QueryAnswer, c.owner, [&](const std::string&) { ++later; });
    c.server.Send(kAnswer + kRefusal + kAnswer);
    ASSERT_TRUE(SpinUntil([&] { return !c.owner; })) << duringWait;
    // The connection went with the owner; by then every queued answer would have been routed.
    EXPECT_TRUE(SpinUntil([&] { return !c.server.clientConnected(); })) << duringWait;
    EXPECT_EQ(calls, 1) << duringWait;
    EXPECT_EQ(c.answers.size(), 1u) << duringWait;  // registered first, ran before the delete
    EXPECT_EQ(later, 0) << duringWait;
  }
}

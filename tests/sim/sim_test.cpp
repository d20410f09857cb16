// pelmora-sim started as a separate process and spoken to over real loopback sockets, with the
// client's messages written out byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <csignal>

#include "server.h"
#include "standin.h"
#include "support/loopback_server.h"
#include "support/sim_process.h"
#include "text/gbk.h"
#include "text/jsondocument.h"
#include "wire.h"

using namespace pelmora;
using namespace pelmora::simtest;
using pelmora::testing::SimProcess;

namespace {

const std::string kDemo = Digest("123456");

// One request, then the bytes of one arrival (empty when nothing comes within the time).
std::string Ask(QTcpSocket& s, const std::string& request, int timeoutMs = 3000) {
  s.write(request.data(), qint64(request.size()));
  s.flush();
  if (!s.bytesAvailable() && !s.waitForReadyRead(timeoutMs)) return {};
  const QByteArray b = s.readAll();
  return std::string(b.constData(), size_t(b.size()));
}

std::string Field(std::string reply, const char* path) { return text::ReadJsonField(reply, path); }

struct Client {
  QTcpSocket command, notice;
  bool Connect(const SimProcess& sim) {
    command.connectToHost("127.0.0.1", sim.commandPort());
    notice.connectToHost("127.0.0.1", sim.noticePort());
    return command.waitForConnected(3000) && notice.waitForConnected(3000);
  }
};

class SimTest : public ::testing::Test {
 protected:
  void Start(const QStringList& args = {}) {
    ASSERT_TRUE(sim.Start(PELMORA_SIM_BINARY, args));
    ASSERT_TRUE(client.Connect(sim));
  }
  SimProcess sim;
  Client client;
};

}  // namespace

TEST(SimProgram, PrintsItsPortsAndEndsCleanlyOnTerminate) {
  QProcess p;
  p.start(PELMORA_SIM_BINARY, {"--command-port", "0", "--notice-port", "0"});
  ASSERT_TRUE(p.waitForReadyRead(5000));
  const QString line = QString::fromUtf8(p.readAllStandardOutput());
  const auto m = QRegularExpression(
                     "^pelmora-sim listening on 127\\.0\\.0\\.1 command (\\d+) notice (\\d+)\n$")
                     .match(line);
  ASSERT_TRUE(m.hasMatch()) << line.toStdString();
  EXPECT_NE(m.captured(1).toUInt(), 0u);
  EXPECT_NE(m.captured(1), m.captured(2));
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(5000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
}

TEST(SimProgram, RefusesBadOptions) {
  pelmora::testing::TempDir dir;
  struct Case {
    QStringList args;
    int exitCode;
  } cases[] = {
      {{"--delay", "soon"}, 2},
      {{"--refuse-every", "-1"}, 2},
      {{"--garbage-every", "x"}, 2},
      {{"--split", "--split-pause", "-1"}, 2},
      {{"--points", "-5"}, 2},
      {{"--command-port", "70000"}, 2},
      {{"--late-every", "x"}, 2},
      {{"--late-every", "2", "--late-ms", "-1"}, 2},
      {{"--late-every", "2", "--late-gap", "0"}, 2},
      {{"--late-every", "2", "--late-gap", "soon"}, 2},
      {{"--merge-hold", "1e3"}, 2},
      {{"--host", "nowhere"}, 2},
      {{"--log", dir.filePath("missing/sim.log")}, 1},
  };
  for (const auto& c : cases) {
    QProcess p;
    p.start(PELMORA_SIM_BINARY, QStringList{"--command-port", "0", "--notice-port", "0"} + c.args);
    ASSERT_TRUE(p.waitForFinished(5000)) << c.args.join(' ').toStdString();
    EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_FALSE(p.readAllStandardError().isEmpty());
  }
}

TEST_F(SimTest, AnnouncesLogsInTheDemoAccountAndAnswersQueries) {
  Start();
  const std::string announcement = Ask(client.notice, S(kNotice));
  EXPECT_TRUE(text::GbkContains(announcement, kNotice)) << announcement;

  EXPECT_EQ(Ask(client.command, LoginBytes("demo", kDemo)), kLoginAccepted);
  EXPECT_EQ(Ask(client.command, LoginBytes("demo", Digest("654321"))), kLoginRefused);
  EXPECT_EQ(Ask(client.command, LoginBytes("nobody", kDemo)), kLoginRefused);

  // A Beijing number of China Mobile (status as a JSON number), then a Shenzhen number of
  // China Unicom (status as a string); the points go down by one each.
  const std::string a = Ask(client.command, QueryBytes("demo", kDemo, "13800138000"));
  EXPECT_TRUE(text::GbkContains(a, kRequestSucceeded)) << a;
  EXPECT_EQ(Field(a, "phoneList[0].province"), kBeijing);
  EXPECT_EQ(Field(a, "phoneList[0].city"), kBeijing);
  EXPECT_EQ(Field(a, "phoneList[0].operatorType"), kMobile);
  EXPECT_EQ(Field(a, "phoneList[0].phoneStatus"), std::to_string(sim::StatusOf("13800138000")));
  EXPECT_EQ(Ask(client.notice, S(kQuery)), S(kPointsLeft) + "999");

  const std::string b = Ask(client.command, QueryBytes("demo", kDemo, "13005461237"));
  EXPECT_EQ(Field(b, "phoneList[0].province") + Field(b, "phoneList[0].city") +
                Field(b, "phoneList[0].operatorType"),
            S(kGuangdong) + S(kShenzhen) + S(kUnicom));
  EXPECT_NE(b.find("\"phoneStatus\":\"" + std::to_string(sim::StatusOf("13005461237")) + "\""),
            std::string::npos)
      << b;
  EXPECT_EQ(Ask(client.notice, S(kQuery)), S(kPointsLeft) + "998");

  // A wrong password gets an answer, not a successful one, and costs nothing.
  const std::string refused = Ask(client.command, QueryBytes("demo", Digest("x"), "13800138000"));
  ASSERT_FALSE(refused.empty());
  EXPECT_FALSE(text::GbkContains(refused, kRequestSucceeded)) << refused;
  EXPECT_EQ(Ask(client.notice, S(kQuery)), S(kPointsLeft) + "998");

  // A number that is not 11 digits still gets a successful answer, without a place.
  const std::string odd = Ask(client.command, QueryBytes("demo", kDemo, "12345"));
  EXPECT_TRUE(text::GbkContains(odd, kRequestSucceeded)) << odd;
  EXPECT_EQ(Field(odd, "phoneList[0].province"), "");

  // The leave message gets no answer.
  EXPECT_EQ(Ask(client.command, LeaveBytes("demo"), 300), "");
}

TEST_F(SimTest, RegisteredAccountsAreSharedByEveryConnection) {
  Start();
  const std::string digest = Digest("pw");
  EXPECT_EQ(Ask(client.command, RegisterBytes("neu", digest, "12345678")), kRegisterAccepted);
  EXPECT_EQ(Ask(client.command, RegisterBytes("neu", digest, "12345678")), kNameTaken);
  EXPECT_EQ(Ask(client.command, RegisterBytes("demo", digest, "1")), kNameTaken);
  EXPECT_EQ(Ask(client.command, LoginBytes("neu", digest)), kLoginAccepted);

  // A second client sees the new account and the points it spends.
  Client second;
  ASSERT_TRUE(second.Connect(sim));
  EXPECT_EQ(Ask(second.command, LoginBytes("neu", digest)), kLoginAccepted);
  EXPECT_TRUE(text::GbkContains(Ask(second.command, QueryBytes("neu", digest, "13800138000")),
                                kRequestSucceeded));
  EXPECT_EQ(Ask(client.notice, S(kQuery)), S(kPointsLeft) + "999");
  EXPECT_EQ(Ask(second.command, RegisterBytes("neu", digest, "1")), kNameTaken);
}

TEST_F(SimTest, LogsEveryByteReceived) {
  pelmora::testing::TempDir dir;
  Start({"--log", dir.filePath("sim.log")});
  const std::string account = "\xD5\xC5\xC8\xFD";  // 张三
  Ask(client.notice, S(kNotice));
  Ask(client.command, LoginBytes("demo", kDemo));
  Ask(client.command, QueryBytes("demo", kDemo, "13800138000"));
  Ask(client.command, LeaveBytes(account), 300);
  Ask(client.command, std::string("\0\xFF\r\n", 4), 300);

  // One line per arrival: the channel, a blank, the bytes in hexadecimal.
  std::string command, notice;
  int lines = 0;
  const std::string log = pelmora::testing::FileBytes(dir.filePath("sim.log"));
  for (size_t start = 0; start < log.size();) {
    const size_t end = log.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = log.substr(start, end - start);
    const size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(line.substr(blank + 1)));
    (line.substr(0, blank) == "command" ? command : notice) += bytes.toStdString();
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 5);
  EXPECT_EQ(notice, kNotice);
  EXPECT_EQ(command, LoginBytes("demo", kDemo) + QueryBytes("demo", kDemo, "13800138000") +
                         LeaveBytes(account) + std::string("\0\xFF\r\n", 4));
}

TEST_F(SimTest, RefusedAnswersAndAClosedConnection) {
  Start({"--refuse-every", "2", "--close-after", "3"});
  const auto ok = [](const std::string& a) { return text::GbkContains(a, kRequestSucceeded); };
  EXPECT_TRUE(ok(Ask(client.command, QueryBytes("demo", kDemo, "1"))));
  const std::string second = Ask(client.command, QueryBytes("demo", kDemo, "2"));
  EXPECT_FALSE(second.empty());
  EXPECT_FALSE(ok(second)) << second;
  EXPECT_TRUE(ok(Ask(client.command, QueryBytes("demo", kDemo, "3"))));
  // The third reply closed the connection.
  EXPECT_TRUE(client.command.state() == QAbstractSocket::UnconnectedState ||
              client.command.waitForDisconnected(3000));
  // The notice channel stays open.
  EXPECT_EQ(Ask(client.notice, S(kQuery)), S(kPointsLeft) + "997");
}

// An outage after every second reply: both channels closed, connections refused for 0.5 s, then
// accepted again on the same ports. The account runs out of points after one query and is
// topped up by SIGUSR1 while the stand-in runs.
TEST_F(SimTest, OutagesAndATopUp) {
  Start({"--close-every", "2", "--down-ms", "500", "--points", "1", "--top-up", "5"});
  const auto ok = [](const std::string& a) { return text::GbkContains(a, kRequestSucceeded); };
  EXPECT_TRUE(ok(Ask(client.command, QueryBytes("demo", kDemo, "1"))));
  const std::string refused = Ask(client.command, QueryBytes("demo", kDemo, "2"));
  EXPECT_EQ(refused, "{\"code\":2,\"msg\":\"\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3\"}");  // 点数不足
  for (QTcpSocket* s : {&client.command, &client.notice})
    EXPECT_TRUE(s->state() == QAbstractSocket::UnconnectedState || s->waitForDisconnected(3000));
  QElapsedTimer clock;
  clock.start();
  Client again;
  EXPECT_FALSE(again.Connect(sim));  // refused: nothing listens
  again.command.abort();
  again.notice.abort();
  while (clock.elapsed() < 700) QThread::msleep(50);
  Client back;
  ASSERT_TRUE(back.Connect(sim));
  EXPECT_FALSE(ok(Ask(back.command, QueryBytes("demo", kDemo, "3"))));
  ASSERT_EQ(::kill(pid_t(sim.pid()), SIGUSR1), 0);
  QThread::msleep(200);
  // The fourth reply: an outage again.
  EXPECT_TRUE(ok(Ask(back.command, QueryBytes("demo", kDemo, "4"))));
  EXPECT_TRUE(back.command.state() == QAbstractSocket::UnconnectedState ||
              back.command.waitForDisconnected(3000));
}

TEST_F(SimTest, SilentAndMergedAnswers) {
  Start({"--silent-every", "3", "--merge"});
  const std::string a1 = sim::StandIn::QueryAnswer("13800138000");
  const std::string a2 = sim::StandIn::QueryAnswer("13910001234");
  // The first answer is held, the second comes with it in one arrival, the third never comes,
  // the fourth is held again.
  EXPECT_EQ(Ask(client.command, QueryBytes("demo", kDemo, "13800138000"), 300), "");
  EXPECT_EQ(Ask(client.command, QueryBytes("demo", kDemo, "13910001234")), a1 + a2);
  EXPECT_EQ(Ask(client.command, QueryBytes("demo", kDemo, "1"), 300), "");
  EXPECT_EQ(Ask(client.command, QueryBytes("demo", kDemo, "2"), 300), "");
  // Replies other than query answers are not held.
  EXPECT_EQ(Ask(client.command, LoginBytes("demo", kDemo)), kLoginAccepted);
  // With no next query, the held answer goes out alone.
  ASSERT_TRUE(client.command.waitForReadyRead(sim::kMergeHoldMs + 3000));
  EXPECT_EQ(client.command.readAll().toStdString(), sim::StandIn::QueryAnswer("2"));
}

TEST_F(SimTest, QueriesReadTogetherAreEachAnswered) {
  Start({"--refuse-every", "2"});
  std::string answers;
  const std::string both =
      QueryBytes("demo", kDemo, "13800138000") + QueryBytes("demo", kDemo, "13910001234");
  client.command.write(both.data(), qint64(both.size()));
  const std::string expected =
      sim::StandIn::QueryAnswer("13800138000") +
      "{\"code\":3,\"msg\":\"\xCF\xB5\xCD\xB3\xB7\xB1\xC3\xA6\"}";  // 系统繁忙
  while (answers.size() < expected.size() && client.command.waitForReadyRead(3000))
    answers += client.command.readAll().toStdString();
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(Ask(client.notice, S(kQuery)), S(kPointsLeft) + "998");
}

TEST_F(SimTest, GarbageIsTheSameForEveryConnection) {
  Start({"--garbage"});
  Client second;
  ASSERT_TRUE(second.Connect(sim));
  for (int n = 1; n <= 3; ++n) {
    const std::string g = Ask(client.command, QueryBytes("demo", kDemo, "13800138000"));
    EXPECT_EQ(g, Ask(second.command, QueryBytes("demo", kDemo, "13800138000"))) << n;
    EXPECT_NE(g.find('\0'), std::string::npos) << n;
    EXPECT_EQ(text::GbkContains(text::CutAtNul(g), kRequestSucceeded), n % 2 == 1) << n;
  }
  // Logins are answered as ever.
  EXPECT_EQ(Ask(client.command, LoginBytes("demo", kDemo)), kLoginAccepted);
}

TEST_F(SimTest, MixedFaultsOnOneConnectionAndStartPoints) {
  Start({"--refuse-every", "2", "--garbage-every", "3", "--points", "5"});
  const auto ok = [](const std::string& a) {
    return text::GbkContains(text::CutAtNul(a), kRequestSucceeded);
  };
  const auto garbage = [](const std::string& a) { return a.find('\0') != std::string::npos; };
  struct Expect {
    bool ok, garbage;
  } expected[] = {
      {true, false},   // 1: answered
      {false, false},  // 2: refused
      {true, true},    // 3: the first garbage answer holds the success word
      {false, false},  // 4: refused
      {true, false},   // 5: answered, the last point
      {false, true},   // 6: refused and garbage: garbage, the second one without the word
      {false, false},  // 7: no points left
  };
  for (int n = 1; n <= 7; ++n) {
    const std::string a = Ask(client.command, QueryBytes("demo", kDemo, "13800138000"));
    ASSERT_FALSE(a.empty()) << n;
    EXPECT_EQ(ok(a), expected[n - 1].ok) << n;
    EXPECT_EQ(garbage(a), expected[n - 1].garbage) << n;
    if (n == 1 || n == 5) {
      EXPECT_EQ(a, sim::StandIn::QueryAnswer("13800138000")) << n;
    }
  }
  EXPECT_EQ(Ask(client.notice, S(kQuery)), S(kPointsLeft) + "0");
  // A new connection counts its queries from 1 again; accounts registered now start with 5.
  Client second;
  ASSERT_TRUE(second.Connect(sim));
  EXPECT_EQ(Ask(second.command, RegisterBytes("neu", Digest("pw"), "1")), kRegisterAccepted);
  EXPECT_EQ(Ask(second.command, QueryBytes("neu", Digest("pw"), "13800138000")),
            sim::StandIn::QueryAnswer("13800138000"));
  EXPECT_EQ(Ask(client.notice, S(kQuery)), S(kPointsLeft) + "4");
}

namespace {

const std::string kBusy = "{\"code\":3,\"msg\":\"\xCF\xB5\xCD\xB3\xB7\xB1\xC3\xA6\"}";  // 系统繁忙

// The n-th garbage answer of a connection, as the stand-in makes it.
std::string Garbage(int n) {
  std::mt19937 random(sim::kGarbageSeed);
  std::string g;
  for (int i = 1; i <= n; ++i) g = sim::GarbageAnswer(random, i);
  return g;
}

}  // namespace

// Late answers: every Nth answer goes out --late-ms later than it would, and every reply after
// it on its connection waits behind it, as from a service that handles one query at a time: the
// replies held behind a late one then come one service time apart (--late-gap; by default
// --delay, or 100 ms), each in an arrival of its own, or with it in one write (--late-burst).
// The requests of each step go out in one write, so the stand-in reads them together; the bytes
// that come back are checked in order, each part no sooner than its due time (measured from the
// step's write), and parts due far enough apart from the others as arrivals of their own.
TEST(SimLate, AnswersHeldBackKeepTheirOrderAndCombineWithTheOtherFaults) {
  const std::string d = Digest("123456");
  const auto q = [&](const char* tel) { return QueryBytes("demo", d, tel); };
  const auto a = [](const char* tel) { return sim::StandIn::QueryAnswer(tel); };
  struct Part {
    std::string bytes;
    int notBeforeMs;  // its last byte
    bool alone;       // one arrival of its own: none ends inside it, and it ends with it
  };
  struct Step {
    std::string requests;  // one write
    std::string later;     // a second write, 300 ms after the first (requests the stand-in reads
                           // apart from those of the first write)
    std::vector<Part> parts;
  };
  const struct Case {
    QStringList faults;
    std::vector<Step> steps;
  } cases[] = {
      // The second and fourth answers are held back; the third, and a login reply, wait behind
      // them and go out 100 ms after them.
      {{"--late-every", "2", "--late-ms", "1500"},
       {{q("1") + q("2") + q("3"),
         {},
         {{a("1"), 0, true}, {a("2"), 1500, false}, {a("3"), 1600, false}}},
        {q("4"), LoginBytes("demo", d), {{a("4"), 1500, false}, {S(kLoginAccepted), 1600, false}}},
        {q("5"), {}, {{a("5"), 0, true}}}}},
      // A service that takes 300 ms for every answer: the replies behind a late one come 300 ms
      // apart.
      {{"--late-every", "2", "--late-ms", "1000", "--delay", "300"},
       {{q("1") + q("2") + q("3"),
         {},
         {{a("1"), 300, true}, {a("2"), 1300, true}, {a("3"), 1600, true}}},
        {q("4"), LoginBytes("demo", d), {{a("4"), 1300, true}, {S(kLoginAccepted), 1600, true}}}}},
      // --late-gap sets the service time apart from --delay.
      {{"--late-every", "1", "--late-ms", "500", "--delay", "100", "--late-gap", "400"},
       {{q("1") + q("2"), {}, {{a("1"), 600, true}, {a("2"), 1000, true}}}}},
      // --late-burst: the replies held behind a late one go out with it in one write.
      {{"--late-every", "2", "--late-ms", "1500", "--delay", "300", "--late-burst"},
       {{q("1") + q("2") + q("3"), {}, {{a("1"), 300, true}, {a("2") + a("3"), 1800, true}}},
        {q("4"), LoginBytes("demo", d), {{a("4") + S(kLoginAccepted), 1800, true}}}}},
      // --delay adds to the hold-back, --split cuts it in two pieces that both go out late.
      {{"--late-every", "1", "--late-ms", "600", "--delay", "300", "--split", "--split-pause",
        "200"},
       {{q("13800138000"),
         {},
         {{a("13800138000").substr(0, a("13800138000").size() / 2), 900, false},
          {a("13800138000").substr(a("13800138000").size() / 2), 1100, false}}}}},
      // With --merge the write that carries a late answer goes out late: 1+2 (2 late) in two
      // pieces from 700 ms, then 3+refused 4 (4 late) in two pieces from 100 ms after them; 5,
      // alone after the hold, 100 ms behind those.
      {{"--late-every", "2", "--late-ms", "700", "--merge", "--merge-hold", "400", "--split",
        "--split-pause", "100", "--refuse-every", "4"},
       {{q("1") + q("2") + q("3") + q("4") + q("5"),
         {},
         {{a("1") + a("2"), 800, false}, {a("3") + kBusy, 1000, false}, {a("5"), 1200, false}}}}},
      // --merge-hold: an answer with no next one goes out alone after it, not after 1.5 s.
      {{"--merge", "--merge-hold", "2500"}, {{q("1"), {}, {{a("1"), 2500, false}}}}},
      // A silent query has nothing to hold back; garbage is held back like any answer.
      {{"--late-every", "1", "--late-ms", "500", "--silent-every", "2", "--garbage-every", "3"},
       {{q("1") + q("2") + q("3"), {}, {{a("1"), 500, false}, {Garbage(1), 600, false}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults.join(' ').toStdString());
    SimProcess sim;
    ASSERT_TRUE(sim.Start(PELMORA_SIM_BINARY, c.faults));
    Client client;
    ASSERT_TRUE(client.Connect(sim));
    for (const Step& step : c.steps) {
      std::string expected;
      for (const Part& p : step.parts) expected += p.bytes;
      // Arrivals: when (ms after the write) and where each ended in the stream.
      std::vector<std::pair<qint64, std::size_t>> arrivals;
      std::string got;
      QElapsedTimer clock;
      clock.start();
      client.command.write(step.requests.data(), qint64(step.requests.size()));
      client.command.flush();
      if (!step.later.empty()) {
        ASSERT_FALSE(client.command.waitForReadyRead(300));
        client.command.write(step.later.data(), qint64(step.later.size()));
        client.command.flush();
      }
      while (got.size() < expected.size() && client.command.waitForReadyRead(10000)) {
        got += client.command.readAll().toStdString();
        arrivals.push_back({clock.elapsed(), got.size()});
      }
      ASSERT_EQ(got, expected);
      // Nothing more comes.
      EXPECT_FALSE(client.command.waitForReadyRead(300));
      std::size_t end = 0;
      for (std::size_t i = 0; i < step.parts.size(); ++i) {
        const Part& p = step.parts[i];
        const std::size_t start = end;
        end += p.bytes.size();
        const auto first = std::find_if(arrivals.begin(), arrivals.end(), [&](const auto& arrival) {
          return arrival.second > start;
        });
        const auto last = std::find_if(arrivals.begin(), arrivals.end(),
                                       [&](const auto& arrival) { return arrival.second >= end; });
        ASSERT_NE(last, arrivals.end());
        // Both clocks count whole milliseconds: allow one for each.
        EXPECT_GE(last->first, p.notBeforeMs - 2) << "part " << i;
        if (p.alone) {
          EXPECT_EQ(last->second, end) << "part " << i << " came with the next one";
          EXPECT_EQ(first, last) << "part " << i << " came in pieces";
          EXPECT_EQ(first == arrivals.begin() ? 0 : std::prev(first)->second, start)
              << "part " << i << " came with the one before";
        }
      }
    }
  }
}

// Nothing paid for is lost: the real program killed during a run (as a crash, the out-of-memory
// killer or a power cut ends it), or its window closed during a run without a save, gives back
// at the next start in the same folder every answer that had landed, under its own number's
// status, in a folder "恢复-<time of the run>" with the rest in 无结果.txt, told in one box; a
// start after that writes no folder again. A save and a close leave nothing to bring back. After
// the login the run goes on where it stopped (继续查询), as often as it is cut, and the last save
// writes what a run never cut writes; 不用了 ends it; another account is not asked; two copies
// started together bring it back once.

#include <signal.h>

#include <QDir>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/results.h"
#include "service/messages.h"
#include "standin.h"

using namespace pelmora::desktop;

namespace {

const std::vector<std::string> kNumbers = {"13800138000", "13910001234", "15012345678",
                                           "18602112345", "13700137000", "13312345670",
                                           "17712345671", "15800001111", "18900002222"};

class RecoveryTest : public DesktopTest {
 protected:
  // The message boxes on the screen (titled 提示).
  QStringList Boxes() const {
    return desktop.Xdo({"search", "--onlyvisible", "--name", QString::fromUtf8("^提示$")})
        .split('\n', Qt::SkipEmptyParts);
  }
  QStringList Entries(const QString& pattern) const {
    return QDir(programDir.path()).entryList({pattern}, QDir::AllEntries | QDir::NoDotAndDotDot);
  }
  // How many query requests the stand-in has received.
  int Queries() const {
    const std::string sent = Received(log, "command");
    int n = 0;
    for (auto at = sent.find("&tel="); at != std::string::npos; at = sent.find("&tel=", at + 1))
      ++n;
    return n;
  }
  // Logs in, drops the numbers and starts the run.
  void StartRunOfNumbers() {
    const QString path = programDir.filePath("numbers.txt");
    ASSERT_NO_FATAL_FAILURE(WriteNumberFile(path, kNumbers));
    work = StartRun(path);
    ASSERT_FALSE(work.isEmpty()) << Report();
  }
  // Starts the program again in the same folder and waits until it has opened its session (its
  // announcement request is the `starts`-th the stand-in got): by then what it brought back
  // is told.
  std::unique_ptr<QProcess> StartAgain(int starts) {
    auto again = std::make_unique<QProcess>();
    again->setProcessEnvironment(desktop.Env());
    again->start(programDir.filePath("pelmora"), {});
    EXPECT_TRUE(again->waitForStarted(5000));
    const auto opened = [&] {
      int n = 0;
      const std::string now = Received(log, "notice");
      for (auto at = now.find(pelmora::service::NoticeRequest()); at != std::string::npos;
           at = now.find(pelmora::service::NoticeRequest(), at + 1))
        ++n;
      return n >= starts;
    };
    EXPECT_TRUE(
        WaitFor([&] { return !desktop.WindowOfSize(380, 250).isEmpty() && opened(); }, 30000))
        << desktop.Describe();
    Sleep(500);
    return again;
  }
  static void End(QProcess& process) {
    process.kill();
    process.waitForFinished(5000);
  }
  // After a run cut short when the stand-in had `queries` queries: one folder brought back with
  // the first `queries` - 1 or `queries` answers, each under its own status, one box; the
  // journal is kept for going on while rows are left without a status, and the next start writes
  // no second folder and tells nothing before the login.
  void ExpectBroughtBack(int queries) {
    const auto again = StartAgain(2);
    const QStringList folders = Entries(QString::fromUtf8("恢复-*"));
    ASSERT_EQ(folders.size(), 1) << Entries("*").join(' ').toStdString();
    std::map<std::string, std::string> got;
    const QDir folder(programDir.filePath(folders[0]));
    for (const std::string& name : pelmora::sim::AllResultFileNames())
      got[name] = ReadAll(folder.filePath(QString::fromStdString(name)));
    const auto answered = [](int n) {
      return ExpectedResults(kNumbers, [n](size_t i) { return int(i) >= n; });
    };
    EXPECT_TRUE(got == answered(queries - 1) || got == answered(queries))
        << "after " << queries << " queries, 无结果.txt holds\n"
        << got[pelmora::sim::NoResultFileName()];
    const bool rowsLeft = !got[pelmora::sim::NoResultFileName()].empty();
    EXPECT_EQ(Entries("pelmora-journal-*.sqlite").size(), rowsLeft ? 1 : 0);
    EXPECT_EQ(Boxes().size(), 1) << desktop.Describe();
    desktop.Screenshot(BuildDir() + "/screenshots/recovered.png");
    End(*again);

    const auto third = StartAgain(3);
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(Entries(QString::fromUtf8("恢复-*")), folders);
    EXPECT_EQ(Entries("pelmora-journal-*.sqlite").size(), rowsLeft ? 1 : 0);
    End(*third);
  }

  // Every number the stand-in was asked about, in order.
  std::vector<std::string> Asked() const {
    std::vector<std::string> numbers;
    const std::string sent = Received(log, "command");
    for (auto at = sent.find("&tel="); at != std::string::npos; at = sent.find("&tel=", at + 1)) {
      std::string number;
      for (auto i = at + 5; i < sent.size() && sent[i] >= '0' && sent[i] <= '9'; ++i)
        number += sent[i];
      numbers.push_back(number);
    }
    return numbers;
  }
  // Starts the program again (the `starts`-th start), closes the box of what it brought back if
  // there is one, logs in as `account` and waits for the query window and the time its question
  // takes to come.
  std::unique_ptr<QProcess> StartAgainAndLogIn(int starts, const char* account = "demo",
                                               const char* password = "123456") {
    auto again = StartAgain(starts);
    if (!Boxes().isEmpty()) {
      desktop.Xdo({"key", "Return"});
      Sleep(300);
    }
    LogInAgain(account, password);
    EXPECT_TRUE(WaitFor([&] { return !(work = desktop.WindowOfSize(537, 510)).isEmpty(); }, 10000))
        << desktop.Describe();
    Sleep(1500);
    return again;
  }
  // Logs in with the boxes filled from the profile replaced.
  void LogInAgain(const char* account, const char* password) {
    desktop.Click(50 + 185 + 80, 50 + 21 + 16);
    desktop.Xdo({"key", "ctrl+a"});
    desktop.Type(account);
    desktop.Click(50 + 185 + 80, 50 + 69 + 16);
    desktop.Xdo({"key", "ctrl+a"});
    desktop.Type(password);
    desktop.Click(50 + 32 + 40, 50 + 114 + 16);  // 登录
  }
  // Registers `account` with the password "secret" through the registration window.
  void Register(const char* account) {
    desktop.Click(50 + 136 + 40, 50 + 112 + 16);  // 注册
    QString reg;
    ASSERT_TRUE(WaitFor([&] { return !(reg = desktop.WindowOfSize(255, 284)).isEmpty(); }, 5000));
    Sleep(300);
    const int boxes[] = {11, 59, 107, 155};
    const char* texts[] = {account, "secret", "secret", "12345678"};
    for (int i = 0; i < 4; ++i) {
      desktop.Click(50 + 41 + 88, 50 + boxes[i] + 16);
      desktop.Type(texts[i]);
    }
    desktop.Click(50 + 48 + 72, 50 + 208 + 20);  // 注册
    Sleep(1000);
    desktop.Xdo({"key", "Return"});
    Sleep(300);
    desktop.Close(reg);
    ASSERT_TRUE(WaitFor([&] { return desktop.WindowOfSize(255, 284).isEmpty(); }, 5000));
  }
  void Kill(QProcess& process) {
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(5000));
  }
  // The answer to the question: 继续查询 (the default button) or 不用了.
  void GoOn() { desktop.Xdo({"key", "Return"}); }
  void DoNotGoOn() { desktop.Xdo({"key", "--delay", "100", "Tab", "space"}); }

  QString work;
};

class KilledDuringARun : public RecoveryTest, public ::testing::WithParamInterface<int> {};

TEST_P(KilledDuringARun, TheNextStartBringsBackEveryAnswerThatHadLanded) {
  ASSERT_GE(FilesWithNumbers(ExpectedResults(kNumbers, [](size_t) { return false; })), 4);
  ASSERT_NO_FATAL_FAILURE(StartRunOfNumbers());
  const int kill = GetParam();
  ASSERT_TRUE(WaitFor([&] { return Queries() >= kill; }, kill * 800 + 10000));
  ::kill(pid_t(client.processId()), SIGKILL);
  ASSERT_TRUE(client.waitForFinished(5000));
  const int queries = Queries();
  ASSERT_NO_FATAL_FAILURE(ExpectBroughtBack(queries));
}

// At the first query (only the list is on disk, and perhaps the first answer), in the middle of
// the run, and once every query is out.
INSTANTIATE_TEST_SUITE_P(Points, KilledDuringARun, ::testing::Values(1, 5, 9));

TEST_F(RecoveryTest, WindowClosedDuringARunWithoutASaveIsBroughtBack) {
  ASSERT_NO_FATAL_FAILURE(StartRunOfNumbers());
  ASSERT_TRUE(WaitFor([&] { return Queries() >= 4; }, 4 * 800 + 10000));
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  ASSERT_NO_FATAL_FAILURE(ExpectBroughtBack(Queries()));
}

TEST_F(RecoveryTest, ASaveAndACloseLeaveNothingToBringBack) {
  ASSERT_NO_FATAL_FAILURE(StartRunOfNumbers());
  const int all = int(kNumbers.size());
  ASSERT_TRUE(WaitFor([&] { return Queries() == all; }, all * 800 + 10000));
  Sleep(1500);  // the last answer, and the end of the run
  EXPECT_EQ(Entries("pelmora-journal-*.sqlite").size(), 1);  // the run was journaled
  desktop.Click(50 + 379 + 62, 50 + 94 + 20);                // 保存查询结果
  Sleep(1000);
  EXPECT_TRUE(Boxes().isEmpty());
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  ExpectFiles(QDir(programDir.path()), ExpectedResults(kNumbers, [](size_t) { return false; }));
  EXPECT_TRUE(Entries("pelmora-journal-*").isEmpty());

  const auto again = StartAgain(2);
  EXPECT_TRUE(Boxes().isEmpty());
  EXPECT_TRUE(Entries(QString::fromUtf8("恢复-*")).isEmpty());
  End(*again);
}

}  // namespace

namespace {

std::vector<std::string> Numbers(int n) {
  std::vector<std::string> numbers;
  for (int i = 0; i < n; ++i)
    numbers.push_back(kNumbers[size_t(i) % kNumbers.size()].substr(0, 7) +
                      std::to_string(1000 + i));
  return numbers;
}

// A run of 24 numbers killed after 8 answers, started again and gone on; killed again and gone
// on again: the whole list comes back each time, only the rows without an answer are asked, each
// once (a query in flight at a kill is asked again), and the final save is what a run never cut
// writes.
TEST_F(RecoveryTest, KilledTwiceAndGoneOnTwiceTheSaveIsAnUncutRunsSave) {
  const std::vector<std::string> numbers = Numbers(24);
  const std::map<std::string, std::string> all =
      ExpectedResults(numbers, [](size_t) { return false; });
  ASSERT_GE(FilesWithNumbers(all), 4);
  const QString path = programDir.filePath("numbers.txt");
  ASSERT_NO_FATAL_FAILURE(WriteNumberFile(path, numbers));
  work = StartRun(path);
  ASSERT_FALSE(work.isEmpty()) << Report();
  ASSERT_TRUE(WaitFor([&] { return Queries() >= 9; }, 9 * 800 + 10000));
  ASSERT_NO_FATAL_FAILURE(Kill(client));
  const std::vector<std::string> first = Asked();

  auto second = StartAgainAndLogIn(2);
  ASSERT_EQ(Boxes().size(), 1) << "the question";
  desktop.Screenshot(BuildDir() + "/screenshots/goon-question.png");
  GoOn();
  const int firstQueries = int(first.size());
  ASSERT_TRUE(WaitFor([&] { return Queries() >= firstQueries + 4; }, 4 * 800 + 10000));
  ASSERT_NO_FATAL_FAILURE(Kill(*second));
  const std::vector<std::string> secondAsked = Asked();

  auto third = StartAgainAndLogIn(3);
  ASSERT_EQ(Boxes().size(), 1) << "the question";
  GoOn();
  EXPECT_TRUE(SaveUntilFilesAre(desktop, QDir(programDir.path()), all, 40000));
  // Once the run is over, a save marks the journal done.
  Sleep(1500);
  desktop.Click(50 + 379 + 62, 50 + 94 + 20);  // 保存查询结果
  Sleep(1000);
  desktop.Close(work);
  ASSERT_TRUE(third->waitForFinished(10000));
  ExpectFiles(QDir(programDir.path()), all);
  EXPECT_TRUE(Entries("pelmora-journal-*").isEmpty());

  // Asked: the list in order, each number once, but for the one in flight at each kill (asked
  // again after it), and none again that was answered before a kill.
  const std::vector<std::string> asked = Asked();
  std::map<std::string, int> times;
  for (const std::string& number : asked) ++times[number];
  EXPECT_EQ(times.size(), numbers.size());
  EXPECT_LE(asked.size(), numbers.size() + 2);
  for (size_t i = 0; i + 1 < first.size(); ++i) EXPECT_EQ(times[first[i]], 1) << first[i];
  // The one in flight at the first kill, unless its answer was on disk by then, is the first
  // asked after it.
  for (size_t i = first.size(); i + 1 < secondAsked.size(); ++i)
    EXPECT_EQ(times[secondAsked[i]], secondAsked[i] == first.back() ? 2 : 1) << secondAsked[i];
  // No start after that asks.
  auto fourth = StartAgainAndLogIn(4);
  EXPECT_TRUE(Boxes().isEmpty());
  End(*fourth);
}

// The window closed during a run, without a save, and the run gone on after the next login.
TEST_F(RecoveryTest, WindowClosedDuringARunIsGoneOnWith) {
  ASSERT_NO_FATAL_FAILURE(StartRunOfNumbers());
  ASSERT_TRUE(WaitFor([&] { return Queries() >= 4; }, 4 * 800 + 10000));
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  const int before = Queries();
  auto again = StartAgainAndLogIn(2);
  ASSERT_EQ(Boxes().size(), 1) << "the question";
  GoOn();
  const auto all = ExpectedResults(kNumbers, [](size_t) { return false; });
  EXPECT_TRUE(SaveUntilFilesAre(desktop, QDir(programDir.path()), all, 30000));
  EXPECT_LE(Queries(), int(kNumbers.size()) + 1);
  EXPECT_GE(Queries(), before + 1);
  End(*again);
}

// 不用了: the list stays empty, nothing is asked, the run is done and no later start asks.
TEST_F(RecoveryTest, NotGoingOnLeavesTheListEmptyAndIsNotAskedAgain) {
  ASSERT_NO_FATAL_FAILURE(StartRunOfNumbers());
  ASSERT_TRUE(WaitFor([&] { return Queries() >= 3; }, 3 * 800 + 10000));
  ASSERT_NO_FATAL_FAILURE(Kill(client));
  const int before = Queries();
  auto again = StartAgainAndLogIn(2);
  ASSERT_EQ(Boxes().size(), 1) << "the question";
  DoNotGoOn();
  Sleep(1000);
  EXPECT_TRUE(Boxes().isEmpty());
  EXPECT_TRUE(Entries("pelmora-journal-*").isEmpty());
  EXPECT_TRUE(SaveUntilFilesAre(desktop, QDir(programDir.path()),
                                ExpectedResults({}, [](size_t) { return true; }), 5000));
  EXPECT_EQ(Queries(), before);
  End(*again);
  auto third = StartAgainAndLogIn(3);
  EXPECT_TRUE(Boxes().isEmpty());
  EXPECT_EQ(Entries(QString::fromUtf8("恢复-*")).size(), 1);
  End(*third);
}

// A run cut short is asked about only after a login with the account that made it; the box
// closed without an answer is asked again at the next start.
TEST_F(RecoveryTest, AnotherAccountIsNotAskedAndAClosedBoxIsAskedAgain) {
  ASSERT_NO_FATAL_FAILURE(StartRunOfNumbers());
  ASSERT_TRUE(WaitFor([&] { return Queries() >= 3; }, 3 * 800 + 10000));
  ASSERT_NO_FATAL_FAILURE(Kill(client));
  {
    auto again = StartAgain(2);
    desktop.Xdo({"key", "Return"});  // what the start brought back
    Sleep(300);
    ASSERT_NO_FATAL_FAILURE(Register("other"));
    LogInAgain("other", "secret");
    EXPECT_TRUE(WaitFor([&] { return !desktop.WindowOfSize(537, 510).isEmpty(); }, 10000));
    Sleep(1500);
    EXPECT_TRUE(Boxes().isEmpty());
    End(*again);
  }
  {
    auto again = StartAgainAndLogIn(3);
    ASSERT_EQ(Boxes().size(), 1) << "the question";
    desktop.Xdo({"key", "Escape"});  // closed without an answer
    Sleep(500);
    EXPECT_TRUE(Boxes().isEmpty());
    End(*again);
  }
  auto again = StartAgainAndLogIn(4);
  EXPECT_EQ(Boxes().size(), 1) << "asked again";
  EXPECT_EQ(Entries(QString::fromUtf8("恢复-*")).size(), 1);
  End(*again);
}

// Two copies started together in the folder of a run cut short: one writes its folder and holds
// it, the other neither writes nor tells.
TEST_F(RecoveryTest, TwoCopiesStartedTogetherBringTheRunBackOnce) {
  ASSERT_NO_FATAL_FAILURE(StartRunOfNumbers());
  ASSERT_TRUE(WaitFor([&] { return Queries() >= 3; }, 3 * 800 + 10000));
  ASSERT_NO_FATAL_FAILURE(Kill(client));
  QProcess copies[2];
  for (QProcess& copy : copies) {
    copy.setProcessEnvironment(desktop.Env());
    copy.start(programDir.filePath("pelmora"), {});
  }
  for (QProcess& copy : copies) ASSERT_TRUE(copy.waitForStarted(5000));
  ASSERT_TRUE(WaitFor(
      [&] {
        int n = 0;
        const std::string now = Received(log, "notice");
        for (auto at = now.find(pelmora::service::NoticeRequest()); at != std::string::npos;
             at = now.find(pelmora::service::NoticeRequest(), at + 1))
          ++n;
        return n >= 3;
      },
      30000));
  Sleep(1000);
  EXPECT_EQ(Entries(QString::fromUtf8("恢复-*")).size(), 1);
  EXPECT_EQ(Boxes().size(), 1);
  EXPECT_EQ(Entries("pelmora-journal-*.sqlite").size(), 1);
  for (QProcess& copy : copies) End(copy);
}

}  // namespace

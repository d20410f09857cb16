// Nothing paid for is lost: the real program killed during a run (as a crash, the out-of-memory
// killer or a power cut ends it), or its window closed during a run without a save, gives back
// at the next start in the same folder every answer that had landed, under its own number's
// status, in a folder "恢复-<time of the run>" with the rest in 无结果.txt, told in one box; a
// start after that brings nothing back. A save and a close leave nothing to bring back.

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
  // the first `queries` - 1 or `queries` answers, each under its own status, one box; the next
  // start brings nothing and tells nothing.
  void ExpectBroughtBack(int queries) {
    const auto again = StartAgain(2);
    const QStringList folders = Entries(QString::fromUtf8("恢复-*"));
    ASSERT_EQ(folders.size(), 1) << Entries("*").join(' ').toStdString();
    EXPECT_TRUE(Entries("pelmora-journal-*").isEmpty());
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
    EXPECT_EQ(Boxes().size(), 1) << desktop.Describe();
    desktop.Screenshot(BuildDir() + "/screenshots/recovered.png");
    End(*again);

    const auto third = StartAgain(3);
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(Entries(QString::fromUtf8("恢复-*")), folders);
    End(*third);
  }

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

// A slow disk never holds the window: the real program runs on a disk where every flush takes
// 200 ms longer (strace delays fsync and fdatasync on every thread of it), against a service
// slower than the gap between queries, while a screen reader asks the window for the run's
// progress as fast as it answers. The longest the window takes to answer is compared with the
// same run on a disk without the delay; every number still gets its own status.

#include <QElapsedTimer>
#include <iostream>
#include <string>
#include <vector>

#include "desktop/atspi.h"
#include "desktop/results.h"

using namespace pelmora::desktop;

namespace {

constexpr int kRows = 6;
constexpr int kFlushDelayMicroseconds = 200000;

class DiskStallTest : public DesktopTest {
 protected:
  void Prepare() override {
    if (QStandardPaths::findExecutable("strace").isEmpty()) GTEST_SKIP() << "no strace";
    if (!bus.Start()) GTEST_SKIP() << "no D-Bus session or accessibility bus launcher";
    clientEnv.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    simArgs = {"--delay", "1000"};  // a service slower than the 800 ms gap
    UnderStrace(kFlushDelayMicroseconds);
  }
  // The program under strace, every flush `delay` microseconds late (none: traced alike, with no
  // delay). -D: the program stays the process started, strace a process of its own.
  void UnderStrace(int delay) {
    clientWrap = {"strace", "-D",        "-f", "--seccomp-bpf",
                  "-o",     "/dev/null", "-e", "trace=fsync,fdatasync"};
    if (delay > 0)
      clientWrap << "-e" << QStringLiteral("inject=fsync,fdatasync:delay_enter=%1").arg(delay);
    clientWrap << "--";
  }

  // A run of kRows numbers, from the login to the saved files: the longest the window took to
  // answer the accessibility bus while the run went on, in milliseconds; -1 when it failed.
  qint64 LongestStallOfARun() {
    std::vector<std::string> numbers;
    for (int i = 0; i < kRows; ++i) numbers.push_back(std::to_string(13900139000LL + i * 1013));
    const QString path = programDir.filePath("numbers.txt");
    WriteNumberFile(path, numbers);
    const QString work = OpenQueryWindow();
    if (work.isEmpty()) return -1;
    Accessible bar;
    if (!WaitFor(
            [&] {
              for (const Accessible& a : bus.Objects("pelmora"))
                if (a.name == QString::fromUtf8("查询进度")) bar = a;
              return !bar.path.isEmpty();
            },
            30000))
      return -1;
    DropFile(path);
    desktop.Click(50 + 376 + 64, 50 + 24 + 16);  // 开始查询
    // Asked again and again until every row is done; each answer timed.
    qint64 longest = 0;
    QElapsedTimer run;
    run.start();
    for (;;) {
      QElapsedTimer asked;
      asked.start();
      const double done = bus.ValueOf(bar);
      longest = std::max(longest, asked.elapsed());
      if (done >= kRows) break;
      if (run.elapsed() > kRows * 5000 + 30000) return -1;
    }
    // Each number with its own status, each asked once, in order (the log holds the runs before).
    const auto expected = ExpectedResults(numbers, [](std::size_t) { return false; });
    EXPECT_TRUE(SaveUntilFilesAre(desktop, QDir(programDir.path()), expected, 20000));
    ++runs;
    std::string queries;
    for (int run = 0; run < runs; ++run)
      for (const std::string& n : numbers) queries += n + ",";
    std::string asked;
    const std::string stream = Received(log, "command");
    for (std::size_t at = 0; (at = stream.find("&tel=", at)) != std::string::npos;) {
      at += 5;
      asked += stream.substr(at, stream.find_first_not_of("0123456789", at) - at) + ",";
    }
    EXPECT_EQ(asked, queries);
    desktop.Close(work);
    EXPECT_TRUE(client.waitForFinished(30000));
    return longest;
  }

  AccessibilityBus bus;
  int runs = 0;
};

TEST_F(DiskStallTest, TheWindowAnswersDuringARunAsFastWithSlowFlushesAsWithout) {
  const qint64 slow = LongestStallOfARun();
  ASSERT_GE(slow, 0) << Report();
  // The same run on a disk without the delay, from a folder without the first run's files (its
  // profile too: the login's boxes are typed into).
  for (const QString& name :
       QDir(programDir.path()).entryList({"*.txt", "pelmora-journal-*", QString::fromUtf8("配置")}))
    ASSERT_TRUE(QFile::remove(programDir.filePath(name)));
  UnderStrace(0);
  ASSERT_NO_FATAL_FAILURE(StartClient());
  const qint64 fast = LongestStallOfARun();
  ASSERT_GE(fast, 0) << Report();
  std::cout << "longest stall: " << slow << " ms with 200 ms flushes, " << fast << " ms without\n";
  EXPECT_LE(slow, fast + 50) << "longest stall " << slow << " ms with 200 ms flushes, " << fast
                             << " ms without";
}

}  // namespace

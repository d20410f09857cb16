// What exports leave when the program ends, is asked to terminate, is killed, gets no thread or
// runs two at once: the program ends, also on a request to terminate, only when a running export
// has written its files; an export without a thread of its own is written all the same and
// holds up nothing; a killed export leaves each result file old or new, whole, and its
// temporary files go with the next export; exports at once keep the usual file modes and the
// process umask.

#include <gtest/gtest.h>

#include "checking/list/export.h"
#include "checking/list/numberlist.h"
#include "exportchild/lists.h"
#include "exportfolder.h"
#include "platform/profile.h"

#include <QProcess>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace pelmora::checking;
using pelmora::testing::FillList;
using pelmora::testing::kResultFileNames;
using pelmora::testing::ListResults;

namespace {

class ExportEnd : public pelmora::testing::ExportFolder {
 protected:
  // Each file equal to the one of `a` or of `b` (the same list twice: exactly that one).
  void ExpectEachFileOneOf(const std::array<std::string, 7>& a,
                           const std::array<std::string, 7>& b) const {
    for (int k = 0; k < 7; ++k) {
      const std::string bytes = Result(k);
      EXPECT_TRUE(bytes == a[k] || bytes == b[k])
          << kResultFileNames[k] << " holds " << bytes.size() << " bytes, not " << a[k].size()
          << " or " << b[k].size() << " bytes of the expected numbers";
    }
  }
  mode_t ModeOf(const QString& path) const {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }
};

TEST_F(ExportEnd, ProgramEndsOnlyOnceTheExportClosedRightAfterSavingIsWritten) {
  // Large enough that the walk over the list outlasts closing the window by far, as in the
  // terminate test; three times as many took most of the time limit under ThreadSanitizer on a
  // busy machine.
  constexpr int kRows = 1000000;
  QProcess child;
  // What the child writes to its error output (a sanitizer's report) shows in the test's own.
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(PELMORA_EXPORT_CHILD, {"close", dir.path(), QString::number(kRows)});
  ASSERT_TRUE(child.waitForFinished(120000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  // The event loop ended with the window before the export had written its last file.
  EXPECT_EQ(child.readAllStandardOutput().left(7), "saved 0");
  const auto expected = ListResults(kRows, 11, 0);
  ExpectEachFileOneOf(expected, expected);
  EXPECT_EQ(Entries(), ResultNames());
}

TEST_F(ExportEnd, RequestToTerminateEndsTheProgramOnlyOnceTheRunningExportIsWritten) {
  // Earlier results of a short list; the child's list is long enough that its walk alone
  // outlasts the way from its first line to the signal by far.
  NumberList earlier;
  FillList(earlier, 10, 11, 0);
  ExportResults(earlier, dir.path());
  constexpr int kRows = 1000000;
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(PELMORA_EXPORT_CHILD, {"term", dir.path(), QString::number(kRows)});
  ASSERT_TRUE(child.waitForReadyRead(120000));
  ASSERT_EQ(child.readLine(), "exporting\n");
  child.terminate();
  ASSERT_TRUE(child.waitForFinished(120000));
  // Ended by the signal itself, as without a handler, once the export had written its files.
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
  const auto expected = ListResults(kRows, 11, 1);
  ExpectEachFileOneOf(expected, expected);
  EXPECT_EQ(Entries(), ResultNames());
}

TEST_F(ExportEnd, ExportThatGetsNoThreadIsWrittenAndTheProgramStillEnds) {
  NumberList earlier;
  FillList(earlier, 10, 11, 0);
  ExportResults(earlier, dir.path());
  constexpr int kRows = 1000;
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(PELMORA_EXPORT_CHILD, {"nothread", dir.path(), QString::number(kRows)});
  // An export counted as running that never runs would hold the program's end for good.
  const bool ended = child.waitForFinished(60000);
  if (!ended) {
    child.kill();
    child.waitForFinished();
  }
  ASSERT_TRUE(ended) << "the program did not end";
  EXPECT_EQ(child.readAllStandardOutput(), "no thread\n");
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  const auto expected = ListResults(kRows, 11, 1);
  ExpectEachFileOneOf(expected, expected);
  EXPECT_EQ(Entries(), ResultNames());
}

TEST_F(ExportEnd, KilledExportLeavesOldOrNewFilesAndTheNextRemovesItsTemporaries) {
  // Few rows of long numbers: most of an export's time goes into writing the files, where a
  // kill leaves temporary files.
  constexpr int kRows = 10000;
  constexpr int kWidth = 400;
  constexpr int kRounds = 20;
  NumberList list;
  FillList(list, kRows, kWidth, 0);
  ExportResults(list, dir.path());
  const auto before = ListResults(kRows, kWidth, 0);
  const auto after = ListResults(kRows, kWidth, 1);
  ExpectEachFileOneOf(before, before);

  const auto seed =
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  int roundsWithTemporaries = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(PELMORA_EXPORT_CHILD,
                {"repeat", dir.path(), QString::number(kRows), QString::number(kWidth)});
    ASSERT_TRUE(child.waitForReadyRead(30000));
    ASSERT_EQ(child.readLine(), "exporting\n");
    QThread::msleep(random() % 200);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    ExpectEachFileOneOf(before, after);
    if (Entries() != ResultNames()) ++roundsWithTemporaries;

    ExportResults(list, dir.path());
    ExpectEachFileOneOf(before, before);
    EXPECT_EQ(Entries(), ResultNames());
  }
  RecordProperty("rounds_with_temporaries", roundsWithTemporaries);
}

// The process umask as the kernel shows it (reading it through umask() would change it); -1
// when it cannot be read.
int ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return std::stoi(line.substr(6), nullptr, 8);
  return -1;
}

using ExportModesConcurrency = ExportEnd;

TEST_F(ExportModesConcurrency, TwoExportsAtOnceKeepTheUsualModesAndTheUmask) {
  NumberList list;
  FillList(list, 50, 11, 0);
  const QString profile = dir.filePath(QString::fromUtf8("配置"));
  const std::string section = "\xC5\xE4\xD6\xC3";  // 配置
  struct UmaskGuard {
    mode_t saved = ::umask(022);
    ~UmaskGuard() { ::umask(saved); }
  } guard;
  ASSERT_EQ(ProcessUmask(), 022);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> running{2};
    auto exports = [&](bool profileToo) {
      for (int i = 0; i < 5; ++i) {
        ExportResults(list, dir.path());
        if (profileToo)
          pelmora::platform::WriteProfileString(profile, section, "user", std::to_string(i), true);
      }
      --running;
    };
    std::thread first(exports, true);
    std::thread second(exports, false);
    // Watched all the while the exports run, the umask never changes.
    int samples = 0;
    int changed = 0;
    for (; running > 0; ++samples)
      if (ProcessUmask() != 022) ++changed;
    first.join();
    second.join();
    EXPECT_EQ(changed, 0) << "of " << samples << " samples";
    for (const char* name : kResultFileNames)
      EXPECT_EQ(ModeOf(dir.filePath(QString::fromUtf8(name))), 0644u) << name;
    EXPECT_EQ(ModeOf(profile), 0600u);
    ASSERT_EQ(::umask(022), 022u);
  }
}

}  // namespace

// How the real program ends when the desktop session around it ends: the X server going away
// while a list of a million rows is being saved still leaves all six result files whole and
// new; a signal that the program was started with ignored (nohup, a shell's background job)
// stays ignored.

#include <signal.h>
#include <sys/resource.h>
#include <QDir>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "service/messages.h"
#include "standin.h"
#include "support/threadnamed.h"

using namespace pelmora::desktop;
using pelmora::testing::ThreadNamed;

namespace {

// The process's state letter from /proc ('Z' for a zombie), or 0 once it is gone.
char ProcessState(qint64 pid) {
  const std::string stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
  const auto paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// Whether a sanitizer reported anything in the program's error output (the sanitizers end the
// program with the same exit code 1 that Qt's X11 platform ends it with).
bool SanitizerReported(const QByteArray& errors) {
  return errors.contains("Sanitizer") || errors.contains("runtime error:");
}

void WriteFile(const QString& path, const std::string& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

class EndingTest : public DesktopTest {};

TEST_F(EndingTest, XServerGoneWhileAMillionRowsAreSavedLeavesEveryResultFileWholeAndNew) {
  // A few numbers answered by the service, then a million more that no run has reached.
  const std::vector<std::string> answered = {"13800138000", "13910001234", "15012345678",
                                             "18602112345", "13700137000", "13312345670",
                                             "17712345671", "15800001111", "18900002222"};
  std::string small;
  for (const std::string& n : answered) small += n + "\r\n";
  ASSERT_NO_FATAL_FAILURE(WriteFile(programDir.filePath("answered.txt"), small));
  constexpr int kRows = 1000000;
  std::string large;
  large.reserve(size_t(kRows) * 13);
  for (int i = 0; i < kRows; ++i)
    large += "13" + QByteArray::number(i).rightJustified(9, '0').toStdString() + "\r\n";
  ASSERT_NO_FATAL_FAILURE(WriteFile(programDir.filePath("million.txt"), large));

  // Results of an earlier save, none of them what this one writes.
  std::map<std::string, std::string> expected;
  for (const std::string& name : pelmora::sim::AllResultFileNames()) {
    expected[name];
    ASSERT_NO_FATAL_FAILURE(
        WriteFile(programDir.filePath(QString::fromStdString(name)), "earlier\r\n"));
  }
  for (const std::string& n : answered) expected[pelmora::sim::StatusFileName(n)] += n + "\r\n";
  // The million rows that no run reached are the numbers without a result.
  expected[pelmora::sim::NoResultFileName()] = large;
  int filesWithNumbers = 0;
  for (const auto& [name, bytes] : expected) filesWithNumbers += !bytes.empty();
  ASSERT_GE(filesWithNumbers, 4);
  const auto allNew = [&] {
    for (const auto& [name, bytes] : expected)
      if (ReadAll(programDir.filePath(QString::fromStdString(name))) != bytes) return false;
    return true;
  };

  const QString work = StartRun(programDir.filePath("answered.txt"));
  ASSERT_FALSE(work.isEmpty()) << Report();
  using namespace pelmora::service;
  std::string sent = LoginRequest("demo", "123456");
  for (const std::string& n : answered) sent += QueryRequest("demo", "123456", n);
  ASSERT_TRUE(
      WaitFor([&] { return Received(log, "command") == sent; }, int(answered.size()) * 800 + 5000));
  Sleep(800);  // the last answer, and the end of the run
  DropFile(programDir.filePath("million.txt"));

  // "保存查询结果"; the program is stopped as soon as its export thread shows, while the export
  // is surely under way: the thread is there and not every file is new yet.
  const qint64 pid = client.processId();
  // From here the program's window thread, and the export thread it starts, run at the lowest
  // priority: on a busy machine the test, which watches for the export thread, gets the
  // processor first and so sees the export before it ends.
  ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(pid), 19), 0);
  desktop.Xdo(
      {"mousemove", "--sync", QString::number(50 + 379 + 62), QString::number(50 + 94 + 20)});
  Sleep(100);
  QProcess click;
  click.setProcessEnvironment(desktop.Env());
  click.start("xdotool", {"click", "1"});
  ASSERT_TRUE(click.waitForStarted(5000));
  QElapsedTimer clock;
  clock.start();
  bool caught = false;
  while (!caught && clock.elapsed() < 30000)
    if (ThreadNamed(pid_t(pid), "pelmora-export") != 0) caught = ::kill(pid_t(pid), SIGSTOP) == 0;
  ASSERT_TRUE(caught) << "no export thread seen\n" << Report();
  ASSERT_TRUE(WaitFor([&] { return ProcessState(pid) == 'T'; }, 10000));
  ASSERT_TRUE(ThreadNamed(pid_t(pid), "pelmora-export") != 0 && !allNew())
      << "the export ended before the program could be stopped";
  click.waitForFinished(5000);

  // The X server ends (its connections close with it); then the program goes on.
  const qint64 xvfb =
      QByteArray::fromStdString(ReadAll("/tmp/.X" + desktop.Display().mid(1) + "-lock"))
          .trimmed()
          .toLongLong();
  ASSERT_GT(xvfb, 0);
  ASSERT_EQ(::kill(pid_t(xvfb), SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return ProcessState(xvfb) == 'Z' || ProcessState(xvfb) == 0; }, 10000));
  ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);

  // Qt's X11 platform ends the program through exit(1) once it sees the connection gone; the
  // export finished first.
  ASSERT_TRUE(client.waitForFinished(120000));
  EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(client.exitCode(), 1);
  const QByteArray errors = client.readAllStandardError();
  EXPECT_TRUE(errors.contains("The X11 connection broke"));
  EXPECT_FALSE(SanitizerReported(errors)) << errors.toStdString();
  for (const auto& [name, bytes] : expected)
    EXPECT_EQ(ReadAll(programDir.filePath(QString::fromStdString(name))), bytes) << name;
  EXPECT_TRUE(QDir(programDir.path()).entryList({"*.pelmora-*"}, QDir::Files).isEmpty());
}

// The program started with a signal ignored, as nohup starts it with SIGHUP and a shell its
// background jobs with SIGINT.
class IgnoredSignalTest : public DesktopTest, public ::testing::WithParamInterface<int> {
 protected:
  void Prepare() override {
    const int ignored = GetParam();
    client.setChildProcessModifier([ignored] { ::signal(ignored, SIG_IGN); });
  }
};

TEST_P(IgnoredSignalTest, SignalIgnoredAtStartLeavesTheProgramRunningAndWorking) {
  ASSERT_EQ(::kill(pid_t(client.processId()), GetParam()), 0);
  // Still there and still working: closing its window ends it as usual.
  desktop.Close(login);
  ASSERT_TRUE(client.waitForFinished(10000));
  EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << "ended by signal " << client.exitCode();
  const QByteArray errors = client.readAllStandardError();
  EXPECT_EQ(client.exitCode(), 0);
  EXPECT_FALSE(SanitizerReported(errors)) << errors.toStdString();
  EXPECT_EQ(Received(log, "command"), pelmora::service::LeaveNotice(""));
}

INSTANTIATE_TEST_SUITE_P(NohupAndBackground, IgnoredSignalTest, ::testing::Values(SIGHUP, SIGINT),
                         [](const auto& info) {
                           return info.param == SIGHUP ? "SIGHUP" : "SIGINT";
                         });

}  // namespace

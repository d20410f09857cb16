// The real program at its real pace against a stand-in that leaves a query unanswered, answers
// some with random bytes and holds some answers back 3 s: every number is saved under its own
// status or under none, never under another number's.

#include <map>
#include <string>
#include <vector>

#include "desktop/results.h"
#include "service/messages.h"
#include "standin.h"

using namespace pelmora::desktop;

namespace {

// The 7th query gets no answer (given up after 15 s); the 3rd, 6th and 9th get random bytes
// (the 3rd and 9th with the success word before a NUL); the answers to the 4th and 8th come 3 s
// late, within the 15 s the client waits.
constexpr int kSilentEvery = 7, kGarbageEvery = 3, kLateEvery = 4, kLateMs = 3000;

class SilentGarbageLateServiceTest : public DesktopTest {
 protected:
  void Prepare() override {
    simArgs = {"--silent-every",  QString::number(kSilentEvery),
               "--garbage-every", QString::number(kGarbageEvery),
               "--late-every",    QString::number(kLateEvery),
               "--late-ms",       QString::number(kLateMs),
               "--no-echo"};
  }
};

TEST_F(SilentGarbageLateServiceTest, EveryNumberIsSavedUnderItsOwnStatusOrWithoutResult) {
  const std::vector<std::string> numbers = {
      "13800138000", "13910001234", "15012345678", "18602112345", "13700137000",
      "13312345670", "17712345671", "15800001111", "18900002222", "13512345673"};
  const QString path = programDir.filePath("numbers.txt");
  ASSERT_NO_FATAL_FAILURE(WriteNumberFile(path, numbers));
  // Numbers answered by the stand-in, late or not, are saved in the file of their status, in
  // list order; the silent one and those answered with garbage in 无结果.txt.
  const auto expected = ExpectedResults(numbers, [](size_t i) {
    return (i + 1) % kSilentEvery == 0 || (i + 1) % kGarbageEvery == 0;
  });
  ASSERT_GE(FilesWithNumbers(expected), 4);  // rows out of place would land in other files

  const QString work = StartRun(path);
  ASSERT_FALSE(work.isEmpty()) << Report();

  // Each number is sent once, in list order: 800 ms apart, the silent query's successor after
  // the 15 s give-up, a late query's successor once its answer is in.
  using namespace pelmora::service;
  std::string sent = LoginRequest("demo", "123456");
  std::string notices = NoticeRequest();
  for (const std::string& n : numbers) {
    sent += QueryRequest("demo", "123456", n);
    notices += QueryNotice();
  }
  // Each garbage answer holds the next number for the quiet time, at most three times the
  // longest answer time (a late one's).
  const int lateOnes = int(numbers.size()) / kLateEvery;
  const int garbageOnes = int(numbers.size()) / kGarbageEvery;
  EXPECT_TRUE(WaitFor(
      [&] { return Received(log, "command") == sent; },
      int(numbers.size()) * 800 + 15000 + lateOnes * kLateMs + garbageOnes * 3 * kLateMs + 10000))
      << Received(log, "command").size() << " of " << sent.size() << " bytes";
  Sleep(1000);                                 // the answer to the last query, which comes at once
  desktop.Click(50 + 379 + 62, 50 + 94 + 20);  // 保存查询结果
  Sleep(1000);
  desktop.Screenshot(BuildDir() + "/screenshots/silent-garbage-late.png");
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  EXPECT_EQ(Received(log, "command"), sent + LeaveNotice("demo"));
  EXPECT_EQ(Received(log, "notice"), notices);

  ExpectFiles(QDir(programDir.path()), expected);
}

}  // namespace

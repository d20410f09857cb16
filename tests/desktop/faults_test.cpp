// The real program against a stand-in that refuses some queries, holds answers to send them two
// at a time in one write, and sends every write in two pieces: each number is saved under its
// own status, refused numbers in 无结果.txt. A run cut short: some queries refused, then the
// points used up. And a slow service that refuses a query and then answers it all the same.

#include <map>
#include <string>
#include <vector>

#include "desktop/results.h"
#include "service/messages.h"
#include "standin.h"

using namespace pelmora::desktop;

namespace {

class FaultyServiceTest : public DesktopTest {
 protected:
  void Prepare() override { simArgs = {"--refuse-every", "5", "--merge", "--split", "--no-echo"}; }
};

TEST_F(FaultyServiceTest, EveryNumberIsSavedUnderItsOwnStatusAndRefusedOnesAsWithoutResult) {
  const std::vector<std::string> numbers = {
      "13800138000", "13910001234", "15012345678", "18602112345", "13700137000", "13312345670",
      "17712345671", "15800001111", "18900002222", "13512345673", "19912345674", "14712345675"};
  // A file saved on Linux: LF line ends, one empty line.
  std::vector<std::string> lines = numbers;
  lines.insert(lines.begin() + 4, "");
  const QString path = programDir.filePath("numbers.txt");
  ASSERT_NO_FATAL_FAILURE(WriteNumberFile(path, lines, "\n"));
  // The stand-in refuses its 5th and 10th query; every other number is saved in the file of its
  // status, the refused ones in 无结果.txt, in list order.
  const auto expected = ExpectedResults(numbers, [](size_t i) { return (i + 1) % 5 == 0; });
  ASSERT_GE(FilesWithNumbers(expected), 4);  // rows out of place would land in other files

  const QString work = StartRun(path);
  ASSERT_FALSE(work.isEmpty()) << Report();

  using namespace pelmora::service;
  std::string sent = LoginRequest("demo", "123456");
  for (const std::string& n : numbers) sent += QueryRequest("demo", "123456", n);
  // One query in flight: the stand-in holds each answer 1.5 s for a next one to merge with, which
  // does not come while the client waits, and then sends it alone (in two pieces). After each
  // refusal the next number waits for the quiet time: three times the longest answer time.
  EXPECT_TRUE(WaitFor([&] { return Received(log, "command") == sent; },
                      int(numbers.size()) * (1500 + 800) + 2 * 3 * (1500 + 800) + 5000));
  Sleep(1500 + 800);                           // the last answer
  desktop.Click(50 + 379 + 62, 50 + 94 + 20);  // 保存查询结果
  Sleep(1000);
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  EXPECT_EQ(Received(log, "command"), sent + LeaveNotice("demo"));

  ASSERT_EQ(expected.size(), 7u);
  ExpectFiles(QDir(programDir.path()), expected);
}

class RunCutShortTest : public DesktopTest {
 protected:
  // Every 4th answer refused as busy; points for 7 queries, after which every query is refused
  // with 点数不足.
  void Prepare() override { simArgs = {"--refuse-every", "4", "--points", "7", "--no-echo"}; }
};

TEST_F(RunCutShortTest, RefusedNumbersAreSavedInNoResultInListOrder) {
  const std::vector<std::string> numbers = {
      "13800138000", "13910001234", "15012345678", "18602112345", "13700137000",
      "13312345670", "17712345671", "15800001111", "18900002222", "13512345673"};
  const QString path = programDir.filePath("numbers.txt");
  ASSERT_NO_FATAL_FAILURE(WriteNumberFile(path, numbers));
  // Queries 4 and 8 are refused as busy, 8 to 10 find no points left: 4, 8, 9 and 10 have no
  // result; the others are saved under their status.
  const std::vector<bool> refused = {false, false, false, true, false,
                                     false, false, true,  true, true};
  auto expected = ExpectedResults(numbers, [&refused](size_t i) { return refused[i]; });

  const QString work = StartRun(path);
  ASSERT_FALSE(work.isEmpty()) << Report();

  using namespace pelmora::service;
  std::string sent = LoginRequest("demo", "123456");
  for (const std::string& n : numbers) sent += QueryRequest("demo", "123456", n);
  // Each refusal holds the next number for the quiet time (2 s with this prompt service).
  EXPECT_TRUE(WaitFor([&] { return Received(log, "command") == sent; },
                      int(numbers.size()) * 800 + 4 * 2000 + 5000));
  Sleep(800);                                  // the last answer
  desktop.Click(50 + 379 + 62, 50 + 94 + 20);  // 保存查询结果
  Sleep(1000);
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  EXPECT_EQ(Received(log, "command"), sent + LeaveNotice("demo"));

  ASSERT_EQ(expected.size(), 7u);
  EXPECT_EQ(expected[pelmora::sim::NoResultFileName()],
            "18602112345\r\n15800001111\r\n18900002222\r\n13512345673\r\n");
  ExpectFiles(QDir(programDir.path()), expected);
}

// A service that takes 1.2 s for each query, one at a time, and refuses every 5th at once
// ({"code":3,"msg":"系统繁忙"}) before its true answer, which comes a service time later, in a
// write of its own. The answers do not name their numbers: the order alone tells whose each is.
class SlowDoublingServiceTest : public DesktopTest {
 protected:
  void Prepare() override { simArgs = {"--delay", "1200", "--double-every", "5", "--no-echo"}; }
};

TEST_F(SlowDoublingServiceTest, ARefusalInFrontOfTheTrueAnswerShiftsNoRow) {
  const std::vector<std::string> numbers = {
      "13800138000", "13910001234", "15012345678", "18602112345", "13700137000", "13312345670",
      "17712345671", "15800001111", "18900002222", "13512345673", "19912345674", "14712345675"};
  const QString path = programDir.filePath("numbers.txt");
  ASSERT_NO_FATAL_FAILURE(WriteNumberFile(path, numbers));
  // Every number has its answer, the refused ones too.
  const auto expected = ExpectedResults(numbers, [](size_t) { return false; });
  ASSERT_GE(FilesWithNumbers(expected), 4);  // rows out of place would land in other files

  const QString work = StartRun(path);
  ASSERT_FALSE(work.isEmpty()) << Report();

  using namespace pelmora::service;
  std::string sent = LoginRequest("demo", "123456");
  for (const std::string& n : numbers) sent += QueryRequest("demo", "123456", n);
  // One number a service time: the true answer behind a refusal is taken as it comes.
  EXPECT_TRUE(WaitFor([&] { return Received(log, "command") == sent; },
                      int(numbers.size()) * 1200 + 10000));
  const QDir dir(programDir.path());
  EXPECT_TRUE(SaveUntilFilesAre(desktop, dir, expected, 1200 + 5000));
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  EXPECT_EQ(Received(log, "command"), sent + LeaveNotice("demo"));

  ASSERT_EQ(expected.size(), 7u);
  ExpectFiles(dir, expected);
}

}  // namespace

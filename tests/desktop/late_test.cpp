// The real program at its real pace against a slow stand-in that handles one query at a time
// (1 s for every answer) and answers one query later than the client's 15 s give-up: the late
// answer comes alone, the next one a second later. Every number is saved under its own status,
// the late one's included; none under another number's.

#include <string>
#include <vector>

#include "desktop/results.h"
#include "service/messages.h"
#include "standin.h"

using namespace pelmora::desktop;

namespace {

// The answer to the 3rd query comes 1 s + 15.5 s after it, 1.5 s past the give-up; the answers
// behind it come 1 s apart.
constexpr int kServiceMs = 1000, kLateEvery = 3, kLateMs = 15500, kGiveUpMs = 15000;

class SerialLateServiceTest : public DesktopTest {
 protected:
  void Prepare() override {
    simArgs = {
        "--delay",   QString::number(kServiceMs), "--late-every", QString::number(kLateEvery),
        "--late-ms", QString::number(kLateMs),    "--no-echo"};
  }
};

TEST_F(SerialLateServiceTest, AnAnswerLatePastTheGiveUpFillsOnlyItsOwnRow) {
  const std::vector<std::string> numbers = {"13800138000", "13910001234", "15012345678",
                                            "17712345671", "13312345670"};
  const QString path = programDir.filePath("numbers.txt");
  ASSERT_NO_FATAL_FAILURE(WriteNumberFile(path, numbers));
  const auto expected = ExpectedResults(numbers, [](size_t) { return false; });
  // One number a file: a status written into another number's row moves that number.
  ASSERT_EQ(FilesWithNumbers(expected), int(numbers.size()));

  const QString work = StartRun(path);
  ASSERT_FALSE(work.isEmpty()) << Report();

  // Each number is sent once, in list order.
  using namespace pelmora::service;
  std::string sent = LoginRequest("demo", "123456");
  for (const std::string& n : numbers) sent += QueryRequest("demo", "123456", n);
  EXPECT_TRUE(WaitFor([&] { return Received(log, "command") == sent; },
                      int(numbers.size()) * (kServiceMs + 800) + kGiveUpMs + kLateMs + 10000))
      << Received(log, "command").size() << " of " << sent.size() << " bytes";
  const QDir dir(programDir.path());
  SaveUntilFilesAre(desktop, dir, expected, kServiceMs * 3 + 5000);
  desktop.Screenshot(BuildDir() + "/screenshots/serial-late.png");
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  EXPECT_EQ(Received(log, "command"), sent + LeaveNotice("demo"));

  ExpectFiles(dir, expected);
}

}  // namespace

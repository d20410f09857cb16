// The real program against a stand-in that closes the command connection after its fourth
// reply (the login answer and three query answers): the run stops sending on both channels,
// one message box says so, and the results saved afterwards are those of the answered numbers.

#include <string>
#include <vector>

#include "desktop/results.h"
#include "service/messages.h"
#include "standin.h"

using namespace pelmora::desktop;

namespace {

class ClosingServiceTest : public DesktopTest {
 protected:
  void Prepare() override { simArgs = {"--close-after", "4"}; }

  // The message boxes on the screen (titled 提示).
  QStringList Boxes() const {
    return desktop.Xdo({"search", "--onlyvisible", "--name", QString::fromUtf8("^提示$")})
        .split('\n', Qt::SkipEmptyParts);
  }
};

TEST_F(ClosingServiceTest, TheRunStopsTheUserIsToldOnceAndTheAnswersAreSaved) {
  const std::vector<std::string> numbers = {"13800138000", "13910001234", "15012345678",
                                            "18602112345", "13700137000", "13312345670"};
  const QString path = programDir.filePath("numbers.txt");
  ASSERT_NO_FATAL_FAILURE(WriteNumberFile(path, numbers));
  // The first three numbers are answered, each saved in the file of its status; the others in
  // 无结果.txt, to be queried again.
  const auto expected = ExpectedResults(numbers, [](size_t i) { return i >= 3; });

  const QString work = StartRun(path);
  ASSERT_FALSE(work.isEmpty()) << Report();

  QStringList boxes;
  ASSERT_TRUE(WaitFor([&] { return !(boxes = Boxes()).isEmpty(); }, 3 * 800 + 10000))
      << desktop.Describe();
  EXPECT_EQ(boxes.size(), 1);
  desktop.Screenshot(BuildDir() + "/screenshots/connection-closed.png");
  desktop.Close(boxes.front());  // as the box's OK does
  ASSERT_TRUE(WaitFor([&] { return Boxes().isEmpty(); }, 5000));
  // Longer than the pace of three more queries: nothing more goes out, no box comes again.
  Sleep(3 * 800);
  EXPECT_TRUE(Boxes().isEmpty());

  using namespace pelmora::service;
  std::string sent = LoginRequest("demo", "123456");
  for (size_t i = 0; i < 3; ++i) sent += QueryRequest("demo", "123456", numbers[i]);
  EXPECT_EQ(Received(log, "command"), sent);
  EXPECT_EQ(Received(log, "notice"),
            NoticeRequest() + QueryNotice() + QueryNotice() + QueryNotice());

  desktop.Click(50 + 379 + 62, 50 + 94 + 20);  // 保存查询结果
  Sleep(1000);
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  EXPECT_EQ(Received(log, "notice"),
            NoticeRequest() + QueryNotice() + QueryNotice() + QueryNotice());
  ExpectFiles(QDir(programDir.path()), expected);
}

}  // namespace

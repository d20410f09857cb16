// The real program against a stand-in that refuses some queries, holds answers to send them two
// at a time in one write, and sends every write in two pieces: each number is saved under its
// own status, refused numbers under none.

#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "service/messages.h"
#include "standin.h"

using namespace pelmora::desktop;

namespace {

class FaultyServiceTest : public DesktopTest {
 protected:
  void Prepare() override { simArgs = {"--refuse-every", "5", "--merge", "--split"}; }
};

TEST_F(FaultyServiceTest, EveryNumberIsSavedUnderItsOwnStatusAndRefusedOnesUnderNone) {
  const std::vector<std::string> numbers = {
      "13800138000", "13910001234", "15012345678", "18602112345", "13700137000", "13312345670",
      "17712345671", "15800001111", "18900002222", "13512345673", "19912345674", "14712345675"};
  // A file saved on Linux: LF line ends, one empty line.
  std::string file;
  for (const std::string& n : numbers) file += n + (n == numbers[3] ? "\n\n" : "\n");
  const QString path = programDir.filePath("numbers.txt");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file.data(), qint64(file.size()));
  }
  // The stand-in refuses its 5th and 10th query; every other number is saved in the file of its
  // status, in list order.
  std::map<std::string, std::string> expected;
  for (const std::string& name : pelmora::sim::AllStatusFileNames()) expected[name];
  for (size_t i = 0; i < numbers.size(); ++i)
    if ((i + 1) % 5 != 0) expected[pelmora::sim::StatusFileName(numbers[i])] += numbers[i] + "\r\n";
  int filesWithNumbers = 0;
  for (const auto& [name, bytes] : expected) filesWithNumbers += !bytes.empty();
  ASSERT_GE(filesWithNumbers, 4);  // rows out of place would land in other files

  LogIn("demo", "123456");
  QString work;
  ASSERT_TRUE(WaitFor([&] { return !(work = desktop.WindowOfSize(537, 510)).isEmpty(); }, 10000));
  DropFile(path);
  desktop.Click(50 + 376 + 64, 50 + 24 + 16);  // 开始查询

  using namespace pelmora::service;
  std::string sent = LoginRequest("demo", "123456");
  for (const std::string& n : numbers) sent += QueryRequest("demo", "123456", n);
  // One query in flight: the stand-in holds each answer 1.5 s for a next one to merge with, which
  // does not come while the client waits, and then sends it alone (in two pieces).
  EXPECT_TRUE(WaitFor([&] { return Received(log, "command") == sent; },
                      int(numbers.size()) * (1500 + 800) + 5000));
  Sleep(1500 + 800);                           // the last answer
  desktop.Click(50 + 379 + 62, 50 + 94 + 20);  // 保存查询结果
  Sleep(1000);
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));
  EXPECT_EQ(Received(log, "command"), sent + LeaveNotice("demo"));

  for (const auto& [name, bytes] : expected)
    EXPECT_EQ(ReadAll(programDir.filePath(QString::fromStdString(name))), bytes) << name;
}

}  // namespace

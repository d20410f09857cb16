// Files and folders whose names code page 936 cannot spell, met through the real program: dropped
// from another program, their rows are queried and saved like any others.

#include <QUrl>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/desktop.h"
#include "service/messages.h"
#include "standin.h"
#include "support/loopback_server.h"

using namespace pelmora::desktop;
using pelmora::testing::NativeFileBytes;

namespace {

// Qt's removal of the program's folder goes by QString names and misses names that are not
// valid UTF-8: those are removed by their bytes.
struct RemovedAtEnd {
  std::filesystem::path path;
  ~RemovedAtEnd() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

class PathsTest : public DesktopTest {
 protected:
  // Runs the query over the list of the work window `work`, saves the results and closes the
  // window; the service must have received one query per number, in order, after the login.
  void QuerySaveAndClose(const QString& work, const std::vector<std::string>& numbers) {
    desktop.Click(50 + 376 + 64, 50 + 24 + 16);  // 开始查询
    EXPECT_TRUE(WaitFor([&] { return Received(log, "command") == LoginAnd(numbers); },
                        int(numbers.size()) * 800 + 5000));
    Sleep(800);
    desktop.Click(50 + 379 + 62, 50 + 94 + 20);  // 保存查询结果
    Sleep(1000);
    desktop.Close(work);
    ASSERT_TRUE(client.waitForFinished(10000));
    EXPECT_EQ(Received(log, "command"), LoginAnd(numbers) + pelmora::service::LeaveNotice("demo"));
  }
  static std::string LoginAnd(const std::vector<std::string>& numbers) {
    std::string bytes = pelmora::service::LoginRequest("demo", "123456");
    for (const std::string& n : numbers)
      bytes += pelmora::service::QueryRequest("demo", "123456", n);
    return bytes;
  }
  // The bytes each result file should hold: the numbers of its status, in row order.
  static std::map<std::string, std::string> Results(const std::vector<std::string>& numbers) {
    std::map<std::string, std::string> expected;
    for (const std::string& name : pelmora::sim::AllResultFileNames()) expected[name];
    for (const std::string& n : numbers) expected[pelmora::sim::StatusFileName(n)] += n + "\r\n";
    return expected;
  }
};

}  // namespace

TEST_F(PathsTest, FilesImportWhateverTheNamesOfThemAndTheirFolders) {
  // A folder of a check mark, Hangul, an emoji and a combining accent; in it one file named in
  // Unicode and one whose name is not valid UTF-8 at all.
  const QString folder =
      programDir.filePath(QString::fromUtf8("\u2713 \uD55C\uAD6D \U0001F600 cafe\u0301"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString unicodeFile = folder + QString::fromUtf8("/\u53F7\u7801 \u2713.txt");
  {
    QFile f(unicodeFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("13800138000\r\n\r\n15012345678\r\n");
  }
  const std::filesystem::path oddFile =
      std::filesystem::path(QFile::encodeName(folder).toStdString()) / "\xFF\xFE numbers.txt";
  const RemovedAtEnd removedAtEnd{oddFile};
  std::ofstream(oddFile, std::ios::binary) << "13910001234\r\n";
  ASSERT_TRUE(std::filesystem::is_regular_file(oddFile));
  const QString oddAddress =
      QString::fromLatin1(QUrl::fromLocalFile(folder).toEncoded() + "/%FF%FE%20numbers.txt");

  const QString work = OpenQueryWindow();
  ASSERT_FALSE(work.isEmpty()) << Report();
  DropFile(unicodeFile);
  DropFile(oddAddress);

  // One query per row, in row order: the rows of both files are in the list.
  const std::vector<std::string> numbers = {"13800138000", "15012345678", "13910001234"};
  QuerySaveAndClose(work, numbers);
  for (const auto& [name, bytes] : Results(numbers))
    EXPECT_EQ(ReadAll(programDir.filePath(QString::fromStdString(name))), bytes) << name;
}

TEST_F(PathsTest, ProgramInAFolderOfAnyNameKeepsItsProfileAndResultsThere) {
  // The program started for the test makes way for a copy in a folder whose name is not UTF-8
  // (GBK bytes of 程序, a stray byte) and holds a check mark; it is started through a link, and
  // finds its own folder by itself.
  client.kill();
  client.waitForFinished(3000);
  ASSERT_TRUE(WaitFor([&] { return desktop.WindowOfSize(380, 250).isEmpty(); }, 5000));
  const std::filesystem::path base = QFile::encodeName(programDir.path()).toStdString();
  const std::filesystem::path folder = base / "\xB3\xCC\xD0\xF2 \xFF \u2713";
  const RemovedAtEnd removedAtEnd{folder};
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::filesystem::copy_file(base / "pelmora", folder / "pelmora");
  std::filesystem::permissions(folder / "pelmora", std::filesystem::perms::owner_all);
  std::filesystem::create_directory_symlink(folder, base / "link");
  {
    QFile f(programDir.filePath("numbers.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("13800138000\r\n15012345678\r\n");
  }
  client.start(programDir.filePath("link/pelmora"), {});
  ASSERT_TRUE(client.waitForStarted(5000));
  ASSERT_TRUE(WaitFor([&] { return !desktop.WindowOfSize(380, 250).isEmpty(); }, 10000))
      << Report();
  Sleep(500);

  const QString work = OpenQueryWindow();
  ASSERT_FALSE(work.isEmpty()) << Report();
  DropFile(programDir.filePath("numbers.txt"));
  const std::vector<std::string> numbers = {"13800138000", "15012345678"};
  QuerySaveAndClose(work, numbers);

  // The profile and the six result files are in the program's own folder.
  EXPECT_EQ(NativeFileBytes(folder / "\u914D\u7F6E"),
            "[\xC5\xE4\xD6\xC3]\r\nuser=demo\r\npwd=123456\r\n");
  for (const auto& [name, bytes] : Results(numbers)) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << name;
    EXPECT_EQ(NativeFileBytes(folder / name), bytes) << name;
  }
}

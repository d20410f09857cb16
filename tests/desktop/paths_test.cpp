// Files and folders whose names code page 936 cannot spell, met through the real program: dropped
// from another program, their rows are queried and saved like any others.

#include <QUrl>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "desktop/desktop.h"
#include "service/messages.h"
#include "standin.h"

using namespace pelmora::desktop;

TEST_F(DesktopTest, FilesImportWhateverTheNamesOfThemAndTheirFolders) {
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
  // Qt's removal of the program's folder goes by QString names and would miss this one.
  struct RemovedAtEnd {
    std::filesystem::path path;
    ~RemovedAtEnd() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } removedAtEnd{oddFile};
  std::ofstream(oddFile, std::ios::binary) << "13910001234\r\n";
  ASSERT_TRUE(std::filesystem::is_regular_file(oddFile));
  const QString oddAddress =
      QString::fromLatin1(QUrl::fromLocalFile(folder).toEncoded() + "/%FF%FE%20numbers.txt");

  LogIn("demo", "123456");
  QString work;
  ASSERT_TRUE(WaitFor([&] { return !(work = desktop.WindowOfSize(537, 510)).isEmpty(); }, 10000));
  DropFile(unicodeFile);
  DropFile(oddAddress);

  // One query per row, in row order: the rows of both files are in the list.
  desktop.Click(50 + 376 + 64, 50 + 24 + 16);  // 开始查询
  using namespace pelmora::service;
  const std::string queries = QueryRequest("demo", "123456", "13800138000") +
                              QueryRequest("demo", "123456", "15012345678") +
                              QueryRequest("demo", "123456", "13910001234");
  EXPECT_TRUE(
      WaitFor([&] { return Received(log, "command") == LoginRequest("demo", "123456") + queries; },
              3 * 800 + 5000));
  Sleep(800);
  desktop.Click(50 + 379 + 62, 50 + 94 + 20);  // 保存查询结果
  Sleep(1000);
  desktop.Close(work);
  ASSERT_TRUE(client.waitForFinished(10000));

  std::map<std::string, std::string> expected;
  for (const char* n : {"13800138000", "15012345678", "13910001234"})
    expected[pelmora::sim::StatusFileName(n)] += std::string(n) + "\r\n";
  for (const std::string& name : pelmora::sim::AllStatusFileNames())
    EXPECT_EQ(ReadAll(programDir.filePath(QString::fromStdString(name))), expected[name]) << name;
  EXPECT_EQ(Received(log, "command"),
            LoginRequest("demo", "123456") + queries + LeaveNotice("demo"));
}

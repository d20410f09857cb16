#include <gtest/gtest.h>

#include "checking/list/export.h"
#include "checking/list/exportwait.h"
#include "checking/list/import.h"
#include "checking/list/numberlist.h"
#include "checking/list/statuscode.h"
#include "exportfolder.h"
#include "support/loopback_server.h"
#include "support/statuswords.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace pelmora::checking;
using pelmora::testing::FileBytes;
using pelmora::testing::NativeFileBytes;
using pelmora::testing::SpinUntil;
using pelmora::testing::TempDir;
using pelmora::testing::WriteBytes;

namespace {

const std::string& kEmpty = pelmora::testing::kStatusWords[0];
const std::string& kInUse = pelmora::testing::kStatusWords[1];
const std::string& kSilent = pelmora::testing::kStatusWords[4];
const std::string kParseFailed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败
const auto& kFileNames = pelmora::testing::kResultFileNames;

class Export : public pelmora::testing::ExportFolder {
 protected:
  NumberList list;

  void AddRow(const std::string& number, const std::string& status) {
    const int row = list.AppendRow();
    list.SetCell(row, 1, number);
    list.SetCell(row, 3, status);
  }
};

TEST_F(Export, SortsEveryNumberIntoTheFileOfItsExactStatusWordOrIntoNoResult) {
  AddRow("13800000001", kEmpty);
  AddRow("13800000002", kInUse);
  AddRow(" 13800000003 ", kEmpty);
  AddRow("13800000004", "");  // never answered
  AddRow("13800000005", kParseFailed);
  AddRow("13800000006", "6");           // outside the six values
  AddRow("13800000007", kEmpty + " ");  // not the whole word
  AddRow("13800000008", kSilent);
  AddRow("13800000001", kEmpty);               // repeated number, written again
  AddRow("13800000009", kEmpty.substr(0, 2));  // 空, a part of the word
  AddRow("13800000004", "");                   // repeated number without status, written again
  ExportResults(list, dir.path());
  EXPECT_EQ(Results(),
            (std::vector<std::string>{
                "13800000001\r\n 13800000003 \r\n13800000001\r\n", "13800000002\r\n", "", "",
                "13800000008\r\n", "",
                "13800000004\r\n13800000005\r\n13800000006\r\n13800000007\r\n13800000009\r\n"
                "13800000004\r\n"}));
  EXPECT_EQ(Entries(), ResultNames());
}

TEST_F(Export, EmptyListWritesSevenEmptyFilesAndUnansweredRowsGoIntoNoResult) {
  ExportResults(list, dir.path());
  EXPECT_EQ(Entries(), ResultNames());
  EXPECT_EQ(Results(), std::vector<std::string>(7));
  AddRow("13800000000", "");
  AddRow("13900000000", "");
  WriteBytes(dir.filePath(QString::fromUtf8(kFileNames[0])), "old\r\n");
  WriteBytes(dir.filePath(QString::fromUtf8(kFileNames[6])), "old\r\n");
  ExportResults(list, dir.path());
  EXPECT_EQ(Results(),
            (std::vector<std::string>{"", "", "", "", "", "", "13800000000\r\n13900000000\r\n"}));
  EXPECT_EQ(Entries(), ResultNames());
}

TEST_F(Export, NoResultFileDroppedOnAListGivesBackItsNumbersToQueryAgain) {
  const std::vector<std::string> unanswered = {"13800000001", " 138 0000 2 ",
                                               "\xBA\xC5\xC2\xEB 13800000003"};  // 号码
  AddRow(unanswered[0], "");
  AddRow("13800000009", kInUse);
  AddRow(unanswered[1], kParseFailed);
  AddRow(unanswered[2], "");
  ExportResults(list, dir.path());
  NumberList again;
  ImportNumberFile(again, ResultFilePath(dir.path(), kNoResult));
  std::vector<std::string> numbers;
  for (int row = 0; row < again.RowCount(); ++row) numbers.push_back(again.GetCell(row, 1));
  EXPECT_EQ(numbers, unanswered);
}

TEST_F(Export, EachExportReplacesTheFiles) {
  AddRow("1", kEmpty);
  AddRow("2", kInUse);
  ExportResults(list, dir.path());
  const std::vector<std::string> first = Results();
  ExportResults(list, dir.path());
  EXPECT_EQ(Results(), first);
  list.SetCell(0, 3, kInUse);
  list.SetCell(1, 3, kSilent);
  ExportResults(list, dir.path());
  EXPECT_EQ(Results(), (std::vector<std::string>{"", "1\r\n", "", "", "2\r\n", "", ""}));
  list.SetCell(0, 3, "");
  ExportResults(list, dir.path());
  EXPECT_EQ(Results(), (std::vector<std::string>{"", "", "", "", "2\r\n", "", "1\r\n"}));
  EXPECT_EQ(Entries(), ResultNames());
}

TEST_F(Export, FileThatCannotBeWrittenKeepsItsContentAndTheOthersAreWritten) {
  // A directory in the place of 实号.txt cannot be replaced by a file (root or not).
  ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromUtf8("实号.txt/inner")));
  WriteBytes(dir.filePath(QString::fromUtf8("空号.txt")), "old\r\n");
  AddRow("1", kEmpty);
  AddRow("2", kInUse);
  AddRow("3", kSilent);
  ExportResults(list, dir.path());
  EXPECT_TRUE(QFileInfo(dir.filePath(QString::fromUtf8("实号.txt/inner"))).isDir());
  EXPECT_EQ(Result(0), "1\r\n");
  EXPECT_EQ(Result(4), "3\r\n");
  EXPECT_EQ(Entries(), ResultNames());
}

TEST_F(Export, ResultFilesGoIntoAProgramDirectoryOfAnyName) {
  AddRow("1", kEmpty);
  AddRow("2", kSilent);
  const std::string base = pelmora::platform::NativePath(dir.path()).bytes();
  // Folder names that are not UTF-8 (GBK bytes of 程序, stray bytes), or that code page 936
  // cannot spell.
  for (const std::string folder : {"\xB3\xCC\xD0\xF2", "\xFF\xFE dir", "\u2713 \U0001F600"}) {
    SCOPED_TRACE(folder);
    const std::string directory = base + "/" + folder;
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    ExportResults(list, pelmora::platform::NativePath::FromBytes(directory));
    std::vector<std::string> results;
    for (const char* name : kFileNames) results.push_back(NativeFileBytes(directory + "/" + name));
    EXPECT_EQ(results, (std::vector<std::string>{"1\r\n", "", "", "", "2\r\n", "", ""}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory),
                            std::filesystem::directory_iterator()),
              7);
  }
}

using ExportConcurrency = Export;

// `rows` numbers from 13000000000 on, appended to `list` as an import does.
void AppendNumbers(NumberList& list, int rows) {
  std::string numbers;
  for (int i = 0; i < rows; ++i) numbers += std::to_string(13000000000LL + i);
  RowBatch batch(numbers, rows);
  for (int i = 0; i < rows; ++i)
    batch.Add(i + 1, std::string_view(batch.text()).substr(i * 11, 11));
  list.AppendRows(std::move(batch));
}

TEST_F(ExportConcurrency, ReadsEachCellWholeWhileTheListChanges) {
  // Numbers of different lengths are rewritten and statuses flipped on this (the window)
  // thread while exports run on another; every exported line must be a whole number.
  const std::string a = "13800000000";
  const std::string b = std::string(600, '9') + "\xBA\xC5";  // ends in 号
  constexpr int kRows = 3000;
  for (int row = 0; row < kRows; ++row) AddRow(a, row % 2 ? kEmpty : kInUse);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const int before = list.RowCount();
    std::atomic<bool> done{false};
    std::thread worker([&, rows = list.Store()] {
      ExportResults(*rows, dir.path());
      done = true;
    });
    for (int i = 0; !done.load(); ++i) {
      const int row = i % list.RowCount();
      list.SetCell(row, 1, i % 3 ? a : b);
      list.SetCell(row, 3, i % 2 ? kEmpty : kInUse);
      if (i % 50 == 0) {
        // Appended whole, as a drop appends: the export may read its status before it is
        // written, and then saves it in "无结果.txt".
        pelmora::checking::RowBatch batch(b, 1);
        batch.Add(static_cast<std::uint64_t>(list.RowCount() + 1), batch.text());
        list.SetCell(list.AppendRows(std::move(batch)), 3, kEmpty);
      }
    }
    worker.join();
    const int after = list.RowCount();
    std::size_t lines = 0;
    for (int k = 0; k < 7; ++k) {
      const std::string text = Result(k);
      if (k > 1 && k != 6) {
        EXPECT_EQ(text, "");
      }
      std::size_t start = 0;
      for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
           start = end + 2) {
        const std::string line = text.substr(start, end - start);
        EXPECT_TRUE(line == a || line == b) << "line of " << line.size() << " bytes";
        ++lines;
      }
      EXPECT_EQ(start, text.size());
    }
    // The row count is read once: rows appended during the export are not in it.
    EXPECT_GE(lines, static_cast<std::size_t>(before));
    EXPECT_LE(lines, static_cast<std::size_t>(after));
  }
}

TEST_F(ExportConcurrency, StartedExportFinishesAfterTheListIsGone) {
  auto* doomed = new NumberList;
  constexpr int kRows = 300000;
  AppendNumbers(*doomed, kRows);
  std::string expected;
  for (int i = 0; i < kRows; ++i) {
    doomed->SetCell(i, 3, i % 2 ? kInUse : kEmpty);
    if (i % 2) expected += std::to_string(13000000000LL + i) + "\r\n";
  }
  StartExport(*doomed, dir.path());
  delete doomed;  // the window closes while the export runs
  const QString last = dir.filePath(QString::fromUtf8(kFileNames[6]));
  ASSERT_TRUE(SpinUntil([&] { return QFileInfo::exists(last); }, 20000));
  EXPECT_EQ(Result(1), expected);
  EXPECT_EQ(Result(5), "");
  EXPECT_EQ(Result(6), "");
}

// Two saves at once: the one started last decides the files, however much longer the first one
// takes, and each is told done in the order they were started (the journal is marked done by
// the last only after every earlier save has written its files).
TEST_F(ExportConcurrency, TheSaveStartedLastDecidesTheFiles) {
  NumberList large;
  constexpr int kRows = 300000;
  AppendNumbers(large, kRows);
  for (int i = 0; i < kRows; ++i) large.SetCell(i, 3, kEmpty);
  AddRow("13900000001", kInUse);
  std::mutex mutex;
  std::vector<int> told;
  const auto tell = [&](int which) {
    return [&, which](const ExportOutcome& outcome) {
      EXPECT_TRUE(outcome.AllWritten());
      const std::lock_guard lock(mutex);
      told.push_back(which);
    };
  };
  StartExport(large, dir.path(), tell(1));
  StartExport(list, dir.path(), tell(2));
  WaitForExports();
  EXPECT_EQ(told, (std::vector<int>{1, 2}));
  EXPECT_EQ(Result(0).size(), 0u);  // not the 300,000 numbers of the first
  EXPECT_EQ(Result(1), "13900000001\r\n");
}

}  // namespace

/*
 * Checks how a dropped number file becomes rows of a NumberList. Each non-empty line gives a row
 * whose 序号 cell is the line's position in the file and whose 手机号 cell is the line's bytes as they
 * stand. Tables of byte inputs are imported into a fresh list and compared through RowsOf, which
 * also demands that the other two columns stay empty. Further tests cover appending on a second
 * drop, paths that name no readable file, path bytes that code page 936 cannot spell, and a whole
 * file arriving under one rowsInserted signal.
 */
#include <gtest/gtest.h>

#include "checking/list/import.h"
#include "checking/list/numberlist.h"
#include "platform/codepage.h"
#include "support/loopback_server.h"

#include <QDir>
#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace pelmora::checking;
using pelmora::platform::NativePath;
using pelmora::platform::QStringToGbk;
using pelmora::testing::TempDir;
using pelmora::testing::WriteBytes;
using namespace std::string_literals;

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;  // (序号, 手机号)

Rows RowsOf(const NumberList& list, int from = 0) {
  Rows rows;
  for (int row = from; row < list.RowCount(); ++row) {
    rows.emplace_back(list.GetCell(row, 0), list.GetCell(row, 1));
    // Imported rows carry no answer yet, so columns 2 and 3 must come back empty for every row
    // read here.
    EXPECT_EQ(list.GetCell(row, 2), "");
    EXPECT_EQ(list.GetCell(row, 3), "");
  }
  return rows;
}

std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// Each test gets its own temporary folder and an empty list; File writes the bytes there before it
// returns the path to import.
class Import : public ::testing::Test {
 protected:
  TempDir dir;
  NumberList list;

  // Writes the file and returns its path.
  NativePath File(const QString& name, const std::string& bytes) {
    WriteBytes(dir.filePath(name), bytes);
    return dir.filePath(name);
  }
};

TEST_F(Import, FileContentsBecomeRows) {
  // In the last case, eleven CR LF pairs leave eleven empty lines, so "x" sits on the twelfth line
  // and its ordinal is "12", not "012".
  const struct {
    const char* what;
    std::string bytes;
    Rows rows;
  } cases[] = {
      {"empty file", "", {}},
      {"NUL at byte 0",
       "\0"
       "13800000000\r\n"s,
       {}},
      {"only CR LF", "\r\n\r\n\r\n", {}},
      {"empty line keeps its ordinal; final CR LF adds nothing",
       "13800000000\r\n\r\n13900000000\r\n",
       {{"1", "13800000000"}, {"3", "13900000000"}}},
      {"last line without CR LF", "1\r\n2", {{"1", "1"}, {"2", "2"}}},
      {"lone CR separates nothing", "111\r222\r\n", {{"1", "111\r222"}}},
      {"spaces and tabs kept",
       "   \r\n 138 \r\n\t1\t\r\n",
       {{"1", "   "}, {"2", " 138 "}, {"3", "\t1\t"}}},
      {"byte-order mark kept",
       "\xEF\xBB\xBF"
       "138\r\n139\r\n",
       {{"1",
         "\xEF\xBB\xBF"
         "138"},
        {"2", "139"}}},
      // The LF that follows is then a lone LF and ends the line.
      {"a byte of 0x80 or above takes the CR as its partner",
       "138\x80\r\n139\r\n140\r\n",
       {{"1", "138\x80\r"}, {"2", "139"}, {"3", "140"}}},
      {"a byte of 0x80 or above takes the LF as its partner",
       "138\x80\n139\n140\n",
       {{"1", "138\x80\n139"}, {"2", "140"}}},
      {"GBK characters", "\xBA\xC5\xC2\xEB\r\n", {{"1", "\xBA\xC5\xC2\xEB"}}},  // 号码
      {"text after a NUL dropped",
       "1\r\n2\0"
       "3\r\n4\r\n"s,
       {{"1", "1"}, {"2", "2"}}},
      {"ordinals in decimal without leading zeros", Repeat("\r\n", 11) + "x", {{"12", "x"}}},
  };
  // A fresh list per case keeps the ordinals and row counts of one case out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NumberList fresh;
    ImportNumberFile(fresh, File("numbers.txt", c.bytes));
    EXPECT_EQ(RowsOf(fresh), c.rows);
  }
}

// Files saved on Linux (LF), on Windows (CR LF) and edited on both: one row per number, the
// same rows whichever line ends the file uses.
TEST_F(Import, LfCrLfAndMixedLineEndsGiveTheSameRows) {
  // These are the expected rows for every spelling below. The empty second line is skipped but
  // still counted, so the GBK line gets ordinal 3, and the lone CR in "137\r00" stays inside its
  // number.
  const Rows numbers = {{"1", "13800000000"}, {"3", "\xBA\xC5 139"}, {"4", "137\r00"}};
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"CR LF", "13800000000\r\n\r\n\xBA\xC5 139\r\n137\r00\r\n"},
      {"LF", "13800000000\n\n\xBA\xC5 139\n137\r00\n"},
      {"mixed", "13800000000\n\r\n\xBA\xC5 139\n137\r00\r\n"},
      {"mixed, no final line end", "13800000000\r\n\n\xBA\xC5 139\r\n137\r00"},
      {"LF, CR LF at the end", "13800000000\n\n\xBA\xC5 139\n137\r00\r\n\r\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NumberList fresh;
    ImportNumberFile(fresh, File("numbers.txt", c.bytes));
    EXPECT_EQ(RowsOf(fresh), numbers);
  }
}

TEST_F(Import, SecondDropAppendsWithOrdinalsFromOne) {
  const NativePath path = File("n.txt", "13800000000\r\n\r\n13900000000\r\n");
  // This row is set by hand before the drops; the checks at the end show that the imports append
  // after it and leave its cells alone.
  list.AppendRow();
  list.SetCell(0, 1, "kept");
  list.SetCell(0, 3, "status");
  ImportNumberFile(list, path);
  // The same file dropped twice gives its rows twice, with each drop numbering its lines again
  // from 1.
  ImportNumberFile(list, path);
  EXPECT_EQ(list.GetCell(0, 1), "kept");
  EXPECT_EQ(list.GetCell(0, 3), "status");
  EXPECT_EQ(
      RowsOf(list, 1),
      (Rows{
          {"1", "13800000000"}, {"3", "13900000000"}, {"1", "13800000000"}, {"3", "13900000000"}}));
}

TEST_F(Import, PathsThatNameNoReadableFileAddNothing) {
  const NativePath first = File("a.txt", "1\r\n");
  const NativePath second = File("b.txt", "2\r\n");
  QDir(dir.path()).mkdir("folder");
  // None of these four paths may add a row. The first is two paths joined with CR LF, as a drop of
  // two files hands them over, and names no single file.
  const NativePath paths[] = {
      // the path text of a drop of two files at once
      NativePath::FromGbk(first.ToGbk() + "\r\n" + second.ToGbk() + "\r\n"),
      NativePath(),
      dir.filePath("folder"),
      dir.filePath("missing.txt"),
  };
  for (const NativePath& path : paths) {
    SCOPED_TRACE(path.bytes());
    ImportNumberFile(list, path);
    EXPECT_EQ(list.RowCount(), 0);
  }
  // The same two files imported one by one each give a row, so the failures above came from the
  // paths and not from the files.
  ImportNumberFile(list, first);
  ImportNumberFile(list, second);
  EXPECT_EQ(RowsOf(list), (Rows{{"1", "1"}, {"1", "2"}}));
}

TEST_F(Import, GbkPathTextIsSpelledForTheFileSystem) {
  // 号码.txt: the name on disk is UTF-8, the path text is GBK.
  WriteBytes(dir.filePath(QString::fromUtf8("号码.txt")), "13800000000\r\n");
  // The folder is turned into GBK bytes and the name is given as GBK bytes; the import has to
  // spell this path so the file system finds the UTF-8 name written above.
  ImportNumberFile(list, NativePath::FromGbk(QStringToGbk(dir.path()) + "/\xBA\xC5\xC2\xEB.txt"));
  EXPECT_EQ(RowsOf(list), (Rows{{"1", "13800000000"}}));
}

// The import opens the file by the path's own bytes: every name the file system holds imports,
// whether or not code page 936 (or any encoding) can spell it.
TEST_F(Import, FilesImportWhateverTheirNames) {
  const struct {
    const char* what;
    std::string folder;  // bytes of a folder in the temporary directory; "" for none
    std::string name;    // bytes of the file name
    bool gbkSpellsIt;    // whether the path survives a trip through the code page
  } cases[] = {
      {"GB2312 Chinese", "", "\u53F7\u7801.txt", true},
      {"Chinese in GBK outside GB2312", "", "\u5586.txt", true},
      {"CJK extension A", "", "\u3400\u3401.txt", false},
      {"CJK newer than GBK", "", "\u9FCF.txt", false},
      {"Hangul", "", "\uD55C\uAD6D\uC5B4.txt", false},
      {"check mark", "", "\u2713 done.txt", false},
      {"emoji beyond the BMP", "", "\U0001F600.txt", false},
      {"CJK extension B beyond the BMP", "", "\U00020000.txt", false},
      {"precomposed letter outside GBK", "", "ma\u00F1ana.txt", false},
      {"combining mark", "", "cafe\u0301.txt", false},
      {"spaces", "", " numbers  list .txt", true},
      {"not UTF-8", "", "\xFF\xFE\x80.txt", false},
      {"GBK bytes on disk (not UTF-8)", "", "\xBA\xC5\xC2\xEB.txt", false},
      {"folder outside GBK", "\u2713 \uD55C \U0001F600", "numbers.txt", false},
      {"folder not UTF-8", "\xC3\x28 dir", "\u53F7\u7801.txt", false},
  };
  // Paths are built from raw bytes through std::filesystem, so names that Qt would re-encode reach
  // the disk as they stand.
  const std::filesystem::path base = QFile::encodeName(dir.path()).toStdString();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::path file = base;
    if (!c.folder.empty()) {
      file /= c.folder;
      ASSERT_TRUE(std::filesystem::create_directory(file));
    }
    file /= c.name;
    std::ofstream(file, std::ios::binary) << "13800000000\r\n\r\n13900000000\r\n";
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    // The import receives the exact native bytes rather than a round trip through GBK.
    const NativePath path = NativePath::FromBytes(file.native());
    // The case tests what it says: the path either survives the code page or does not.
    EXPECT_EQ(NativePath::FromGbk(path.ToGbk()) == path, c.gbkSpellsIt);

    NumberList fresh;
    ImportNumberFile(fresh, path);
    EXPECT_EQ(RowsOf(fresh), (Rows{{"1", "13800000000"}, {"3", "13900000000"}}));
    // Removing the file, or its whole folder when the case made one, leaves the temporary folder
    // as it was before the case.
    std::filesystem::remove_all(c.folder.empty() ? file : file.parent_path());
  }
}

TEST_F(Import, PathWithANulNamesNoFile) {
  // A NUL would cut the path short at the file system and open another file.
  WriteBytes(dir.filePath("a.txt"), "1\r\n");
  const std::string bytes = NativePath(dir.filePath("a.txt")).bytes();
  // With a NUL and "x" appended, the path must not fall back to a.txt; the list stays empty until
  // the plain path is given.
  ImportNumberFile(list, NativePath::FromBytes(bytes + std::string(1, '\0') + "x"));
  EXPECT_EQ(list.RowCount(), 0);
  ImportNumberFile(list, NativePath::FromBytes(bytes));
  EXPECT_EQ(RowsOf(list), (Rows{{"1", "1"}}));
}

TEST_F(Import, WholeFileArrivesUnderOneInsertNotification) {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += std::to_string(13000000000LL + i) + "\r\n";
  // One existing row makes the inserted range start at 1 rather than 0.
  list.AppendRow();
  QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
  ImportNumberFile(list, File("big.txt", bytes));
  ASSERT_EQ(inserted.count(), 1);
  // rowsInserted carries the parent, the first row and the last row; first 1 and last 200000 cover
  // exactly the 200000 numbers behind the existing row.
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
  EXPECT_EQ(inserted.at(0).at(2).toInt(), 200000);
  ASSERT_EQ(list.RowCount(), 200001);
  // These spot checks cover both ends and the middle: number i sits at row i+1 with ordinal i+1.
  // For example, i = 99999 gives row 100000, ordinal "100000" and number 13000099999.
  for (int i : {0, 1, 99999, 199999}) {
    EXPECT_EQ(list.GetCell(i + 1, 0), std::to_string(i + 1));
    EXPECT_EQ(list.GetCell(i + 1, 1), std::to_string(13000000000LL + i));
  }
}

}  // namespace

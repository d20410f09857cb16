// Random lists exported: every row's number stands in exactly one of the seven result files, in
// list order; the six files of the status words hold exactly the rows of their word, and
// "无结果.txt" every other row.

#include <gtest/gtest.h>

#include "checking/list/export.h"
#include "checking/list/import.h"
#include "checking/list/numberlist.h"
#include "exportfolder.h"
#include "support/loopback_server.h"
#include "support/statuswords.h"

#include <cstddef>
#include <random>
#include <string>
#include <vector>

using namespace pelmora::checking;

namespace {

// The test's own copy of the six words, in the order of the files.
const auto& kWords = pelmora::testing::kStatusWords;

class ListMaker {
 public:
  explicit ListMaker(unsigned seed) : rng_(seed) {}

  // A number file of up to `lines` lines: digits, GBK characters, blanks, lone CRs, stray bytes
  // of 0x80 and above (whose partner may be a CR or an LF), lines ended by CR LF or by LF, some
  // of them empty. No NUL: the import stops at the first.
  std::string NumberFile(int lines) {
    std::string file;
    for (int n = Pick(0, lines); n > 0; --n) {
      for (int pieces = Pick(0, 6); pieces > 0; --pieces) file += Piece();
      file += Chance(3) ? "\n" : "\r\n";
    }
    if (Chance(4)) file += Piece();  // a last line without its end
    return file;
  }

  // A status cell: mostly one of the six words, else empty (no answer) or another text.
  std::string Status() {
    if (!Chance(3)) return kWords[Pick(0, 5)];
    const std::string& word = kWords[Pick(0, 5)];
    switch (Pick(0, 8)) {
      case 0:
      case 1:
      case 2:
        return "";
      case 3:
        return "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败
      case 4:
        return std::to_string(Pick(0, 9));  // a value, never turned into its word here
      case 5:
        return Chance(2) ? word + " " : " " + word;
      case 6:
        return word.substr(0, 2);  // the word's first character
      case 7:
        return word + word;
      default:
        return Piece() + Piece();
    }
  }

 private:
  bool Chance(int oneIn) { return Pick(0, oneIn - 1) == 0; }
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  char Byte(int lo, int hi) { return static_cast<char>(Pick(lo, hi)); }

  std::string Piece() {
    switch (Pick(0, 7)) {
      case 0:
      case 1:
      case 2:
        return std::to_string(Pick(0, 99999));
      case 3:
        return {Byte(0x81, 0xFE), Byte(0x40, 0xFE)};  // a GBK character
      case 4:
        return Chance(2) ? " " : "\t";
      case 5:
        return "\r";  // a lone CR stays inside its line
      case 6:
        return {Byte(0x80, 0xFF), Chance(2) ? '\r' : '\n'};  // the CR or LF is its partner
      default:
        return {Byte(0x80, 0xFF)};
    }
  }

  std::mt19937 rng_;
};

using ExportProperty = pelmora::testing::ExportFolder;

TEST_F(ExportProperty, SevenFilesHoldEveryRowOnceInListOrder) {
  pelmora::testing::TempDir input;
  const QString numbers = input.filePath(QStringLiteral("numbers.txt"));
  for (unsigned seed = 1; seed <= 6; ++seed) {
    ListMaker maker(seed);
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", round " << round);
      // The numbers are those the import makes of the file: what a list can really hold.
      NumberList list;
      pelmora::testing::WriteBytes(numbers, maker.NumberFile(round % 4 == 0 ? 3 : 80));
      ImportNumberFile(list, numbers);
      for (int row = 0; row < list.RowCount(); ++row)
        list.SetCell(row, kStatusColumn, maker.Status());
      ExportResults(list, dir.path());

      // Straight from the rules, independently of the export: a status word's file holds, in
      // row order, the number and CR LF of each row whose status is that word, byte for byte;
      // "无结果.txt" those of each row whose status is none of the words. The six words differ,
      // so each row goes to exactly one of the seven. Files are compared as bytes: a number
      // may hold a CR, an LF after a byte of 0x80 and above, or end in such a byte, which a
      // reader splitting lines would take apart differently.
      std::vector<std::string> expected(7);
      std::size_t rowBytes = 0;
      for (int row = 0; row < list.RowCount(); ++row) {
        const std::string status = list.GetCell(row, kStatusColumn);
        const std::string entry = list.GetCell(row, kNumberColumn) + "\r\n";
        rowBytes += entry.size();
        int files = 0;
        for (int k = 0; k < 6; ++k) {
          if (status == kWords[k]) {
            expected[static_cast<std::size_t>(k)] += entry;
            ++files;
          }
        }
        if (files == 0) expected[6] += entry;
      }
      const std::vector<std::string> results = Results();
      std::size_t fileBytes = 0;
      for (const std::string& r : results) fileBytes += r.size();
      EXPECT_EQ(fileBytes, rowBytes);
      ASSERT_EQ(results, expected);
      EXPECT_EQ(Entries(), ResultNames());
    }
  }
}

}  // namespace

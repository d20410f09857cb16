#pragma once
// Export of the query results: seven text files in a directory. Six are named after the status
// words ("空号.txt", "实号.txt", "停机.txt", "库无.txt", "沉默号.txt", "风险号.txt"), each holding,
// in row order, the number of every row whose "状态" cell is exactly that file's status word,
// followed by CR LF. The seventh, "无结果.txt", holds in the same way the number of every other
// row: no answer (refused, given up, never sent or never answered) or a status that is not one
// of the six words ("JSON解析失败", a value outside 0 to 5). So every row of the list stands in
// exactly one of the seven files. GBK bytes, no header, no byte-order mark; a file that no row
// goes into is empty.
//
// Each file is written to a temporary file beside it, flushed to disk and renamed into place
// (platform::WriteFileAtomically), so a result file is always either its earlier content or a
// complete new one, also with two exports running at once, after a killed process or a power
// cut. Temporary files of the seven names that a killed process left are removed by the next
// export; those of a live export, in this process or another, are not. A file that cannot be
// written keeps its earlier content and the others are still written; the export's outcome names
// each file not written and why.

#include "checking/list/statuscode.h"
#include "platform/nativepath.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::checking {

class NumberList;
class NumberStore;

// How many result files an export writes: one per status word, then "无结果.txt" (kNoResult).
// A row goes into the file of its status, StatusIndexOf() its "状态" cell.
inline constexpr std::size_t kResultFileCount = kNoResult + 1;

// The path of result file `index`: 0 to 5 the file of that status word (kStatusWords order),
// kNoResult "无结果.txt". The files are written in this order.
platform::NativePath ResultFilePath(const platform::NativePath& directory, std::size_t index);
// The name of result file `index` in GBK ("空号.txt", ..., "无结果.txt").
std::string ResultFileName(std::size_t index);

// The seven files' contents, built row by row.
using ResultTexts = std::array<std::string, kResultFileCount>;
// Adds a row's number, followed by CR LF, to the text of file `file`.
void AddResult(ResultTexts& texts, std::size_t file, std::string_view number);

// What an export could not write: each file not written (its index) and why (an errno value).
struct ExportFailure {
  std::size_t file;
  int error;
};
struct ExportOutcome {
  std::vector<ExportFailure> failures;
  bool AllWritten() const { return failures.empty(); }
};

// Writes the seven files into `directory` in order, each whole or not at all.
ExportOutcome WriteResultFiles(const ResultTexts& texts, const platform::NativePath& directory);

// Reads the row count once, then each row's status and number cell by cell (rows appended or
// answered after a cell was read are not seen), and rewrites all seven files. Any thread.
ExportOutcome ExportResults(const NumberStore& rows, const platform::NativePath& directory);
ExportOutcome ExportResults(const NumberList& list, const platform::NativePath& directory);

}  // namespace pelmora::checking

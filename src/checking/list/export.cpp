/*
 * Turns the rows of a NumberStore into the seven result texts and writes them as files.
 * ExportResults reads each row's status and number, and AddResult appends the number to the text
 * at StatusIndexOf(status). WriteResultFiles then writes the texts in index order. A failed file
 * is recorded in the outcome and the loop goes on with the next one.
 */
#include "checking/list/export.h"

#include "checking/list/numberlist.h"
#include "checking/list/statuscode.h"
#include "platform/codepage.h"
#include "platform/files.h"

#include <array>
#include <string>

namespace pelmora::checking {

std::string ResultFileName(std::size_t index) {
  // Indexes below kNoResult take their status word from kStatusWords. kNoResult, and any larger
  // index, gets the no-result name.
  return std::string(index < kNoResult ? kStatusWords[index] : kNoResultWord) + ".txt";
}

platform::NativePath ResultFilePath(const platform::NativePath& directory, std::size_t index) {
  // The name is GBK; it is spelled in the file system's encoding.
  return directory / platform::GbkToQString(ResultFileName(index));
}

void AddResult(ResultTexts& texts, std::size_t file, std::string_view number) {
  texts[file] += number;
  texts[file] += "\r\n";
}

ExportOutcome WriteResultFiles(const ResultTexts& texts, const platform::NativePath& directory) {
  ExportOutcome outcome;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    int error = 0;
    // On failure, `error` holds the reason that WriteFileAtomically reported. Each index is tried
    // whatever happened to the ones before it.
    if (!platform::WriteFileAtomically(ResultFilePath(directory, k), texts[k], false, &error))
      outcome.failures.push_back({k, error});
  }
  return outcome;
}

ExportOutcome ExportResults(const NumberStore& rows, const platform::NativePath& directory) {
  ResultTexts texts;
  // The count is read once, so rows appended during the walk are not exported.
  const int count = rows.RowCount();
  for (int row = 0; row < count; ++row)
    AddResult(texts, StatusIndexOf(rows.GetCell(row, kStatusColumn)),
              rows.GetCell(row, kNumberColumn));
  return WriteResultFiles(texts, directory);
}

ExportOutcome ExportResults(const NumberList& list, const platform::NativePath& directory) {
  return ExportResults(*list.Store(), directory);
}

}  // namespace pelmora::checking

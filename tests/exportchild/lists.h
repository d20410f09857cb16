#pragma once
// The number lists that the export tests and their child process (pelmora-export-child) build
// alike, and the seven result files that an export of each gives.

#include "checking/list/numberlist.h"
#include "support/statuswords.h"

#include <array>
#include <string>

namespace pelmora::testing {

// Row `row`'s number: its index in decimal, led by "1"s up to `width` bytes.
inline std::string ListNumber(int row, int width) {
  std::string digits = std::to_string(row);
  if (digits.size() < static_cast<std::size_t>(width))
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '1');
  return digits;
}

// Row `row`'s status in list `variant`: one of the six words, or (one row in seven) an empty
// status, which puts the row into the file of rows without a status word. Two variants put
// every row into another file.
inline std::string ListStatus(int row, int variant) {
  const int k = (row + variant) % 7;
  return k < 6 ? kStatusWords[k] : std::string();
}

// Appends `rows` answered rows of numbers `width` bytes long (11 or more) to the list.
inline void FillList(checking::NumberList& list, int rows, int width, int variant) {
  const auto w = static_cast<std::size_t>(width);
  std::string text;
  text.reserve(static_cast<std::size_t>(rows) * w);
  for (int row = 0; row < rows; ++row) text += ListNumber(row, width);
  checking::RowBatch batch(std::move(text), static_cast<std::size_t>(rows));
  const std::string_view all(batch.text());
  for (int row = 0; row < rows; ++row)
    batch.Add(static_cast<std::uint64_t>(row) + 1,
              all.substr(static_cast<std::size_t>(row) * w, w));
  const int first = list.AppendRows(std::move(batch));
  for (int row = 0; row < rows; ++row)
    list.SetCell(first + row, checking::kStatusColumn, ListStatus(row, variant));
}

// The seven files, in the order of kResultFileNames, that an export of that list writes.
inline std::array<std::string, 7> ListResults(int rows, int width, int variant) {
  std::array<std::string, 7> files;
  for (int row = 0; row < rows; ++row)
    files[static_cast<std::size_t>((row + variant) % 7)] += ListNumber(row, width) + "\r\n";
  return files;
}

}  // namespace pelmora::testing

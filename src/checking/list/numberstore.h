#pragma once
// The cells of NumberList: four columns of GBK text per row, rows only ever appended.
//
// An imported file's bytes are kept as they are and each row refers to its number inside them
// (16 bytes per row, 8 more once answered); cells 0 and 1 written one by one go into large byte
// chunks. Answer cells name their texts in a TextTable, so rewriting them (every answer of every
// run) adds nothing. A million rows cost tens of megabytes. The store is shared
// (std::shared_ptr) with export workers, which read it from their own thread and may outlive
// the list's window. One mutex guards it; every read returns a copy taken under it, so a reader
// sees a cell's text either before or after a write, never a mixture.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "checking/list/answercells.h"

namespace pelmora::checking {

// Column indexes of NumberList.
inline constexpr int kOrdinalColumn = 0;  // "序号"
inline constexpr int kNumberColumn = 1;   // "手机号"
inline constexpr int kCarrierColumn = 2;  // "运营商"
inline constexpr int kStatusColumn = 3;   // "状态"
inline constexpr int kNumberListColumns = 4;

namespace detail {
// One row's reference to its cells 0 and 1 (see NumberStore).
struct RowRef {
  std::uint64_t ref = 0;
  std::uint64_t info = 0;
};
}  // namespace detail

// The rows of one imported text, collected without any lock and then appended to a NumberList
// in one go. A row's number cell is a piece of the text, which the list keeps as it is (no
// copy); its ordinal cell is the line's ordinal in decimal.
class RowBatch {
 public:
  RowBatch() = default;
  // `text` is the bytes that the numbers of Add are pieces of; `rowsHint` sizes the batch.
  RowBatch(std::string text, std::size_t rowsHint);
  const std::string& text() const { return text_; }
  // Adds a row: cell 0 `ordinal` in decimal, cell 1 `number`, which lies inside text().
  void Add(std::uint64_t ordinal, std::string_view number);
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

 private:
  friend class NumberStore;
  std::string text_;
  std::string records_;  // rows too large to pack, as ordinary two-cell records
  // ref is an offset in text_ (packed rows) or in records_ (info 0).
  std::vector<detail::RowRef> rows_;
};

// The cells of a NumberList. Thread-safe; mutated only through NumberList.
class NumberStore {
 public:
  NumberStore();
  NumberStore(const NumberStore&) = delete;
  NumberStore& operator=(const NumberStore&) = delete;

  int RowCount() const;
  // The cell's text; empty for a row or column that does not exist.
  std::string GetCell(int row, int column) const;
  // At most the first `maxBytes` bytes of the cell's text, cut at a character start.
  std::string GetCellPrefix(int row, int column, std::size_t maxBytes) const;
  // Calls `cell` with the text of `column` of each row from `first` up to, not including, `end`
  // (rows that do not exist are skipped), all under one lock: many rows read at once.
  void ForEachCell(int first, int end, int column,
                   const std::function<void(std::string_view)>& cell) const;

 private:
  friend class NumberList;
  friend class RowBatch;

  // Byte chunks hold the cells. A reference is (chunk index << kOffsetBits) | offset, so it
  // holds wherever a chunk's bytes are kept. Bytes once written never change: each chunk is
  // either a whole imported text or a write chunk, only ever appended to and replaced by a
  // fresh one when full.
  //
  // Cells 0 and 1 of a row are either packed (an imported row: `ref` points at the number's
  // bytes inside an imported text, `info` holds kPacked, the ordinal and the number's length)
  // or a record (`ref` points at two cells, each a LEB128 length and its bytes; `info` is 0).
  // Reference 0 is the empty record at the start of chunk 0, so Row{} reads as empty cells.
  // Cells 2 and 3 are kept apart, in answers_.
  static constexpr int kOffsetBits = 40;
  static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
  static constexpr std::uint64_t kPacked = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kMaxPackedOrdinal = (std::uint64_t{1} << 31) - 1;
  static constexpr std::uint64_t kMaxPackedLength = 0xFFFFFFFFu;
  using Row = detail::RowRef;

  // Appends an empty row unless the list is full; returns its index or -1.
  int AppendEmptyRow();
  // Appends the first `count` rows of the batch and consumes it.
  void AppendBatch(RowBatch&& batch, std::size_t count);
  // Writes the answer cells of rows `first` up to `end` (not including) as `answerOf` gives them,
  // under one lock; empty cells are left as they are.
  void SetAnswerCells(
      int first, int end,
      const std::function<void(int, std::string_view&, std::string_view&)>& answerOf);
  // Writes one cell of an existing row; false when row or column does not exist.
  bool SetCell(int row, int column, std::string_view text);

  // Appends a two-cell record to the write chunk; returns its reference.
  std::uint64_t AppendRecord(std::string_view first, std::string_view second);
  // The write chunk, replaced by a new one when `needed` more bytes would not fit.
  std::string& WriteChunk(std::size_t needed);
  // Views of the two cells of a record.
  void ReadRecord(std::uint64_t ref, std::string_view& first, std::string_view& second) const;
  // Calls f(view) with the cell's bytes; false when the cell does not exist.
  template <typename F>
  bool WithCell(int row, int column, F&& f) const;

  mutable std::mutex mutex_;
  std::vector<std::string> chunks_;
  std::size_t writeChunk_ = 0;
  std::vector<Row> rows_;
  AnswerCells answers_;
};

}  // namespace pelmora::checking

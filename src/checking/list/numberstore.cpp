/*
 * Keeps the list's cells in append-only byte chunks. RowBatch collects rows lock-free against its
 * own text: a packed reference into that text, or a LEB128 two-cell record in records_ when a row
 * does not fit the packed form. AppendBatch moves or copies the text and records into chunks and
 * adds each chunk's base to the batch's offsets. Reads go through WithCell under mutex_ and copy
 * the bytes out. Rewrites append new records and never touch bytes already written.
 */
#include "checking/list/numberstore.h"

#include "platform/gbkbytes.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace pelmora::checking {
namespace {

// A record is two cells, each a LEB128 length followed by the cell's bytes.
void AppendLength(std::string& out, std::size_t n) {
  // Ten bytes hold any 64-bit length at 7 bits per byte.
  char buf[10];
  int used = 0;
  do {
    // Low 7 bits go first, with the high bit set while more follow. For example, 300 is written as
    // 0xAC 0x02.
    unsigned char b = n & 0x7F;
    n >>= 7;
    if (n != 0) b |= 0x80;
    buf[used++] = static_cast<char>(b);
  } while (n != 0);
  out.append(buf, static_cast<std::size_t>(used));
}

// Gives the byte count that AppendLength will use, so WriteChunk can be asked for the exact size:
// 127 takes 1 byte, 128 takes 2, and 16384 takes 3.
std::size_t LengthSize(std::size_t n) {
  std::size_t used = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++used;
  }
  return used;
}

// Expects p at a length written by AppendLength, and leaves p just past the cell's bytes, so two
// calls read one record.
std::string_view ReadCell(const char*& p) {
  std::size_t n = 0;
  int shift = 0;
  unsigned char b;
  do {
    b = static_cast<unsigned char>(*p++);
    n |= static_cast<std::size_t>(b & 0x7F) << shift;
    shift += 7;
  } while (b & 0x80);
  const std::string_view cell(p, n);
  p += n;
  return cell;
}

void AppendRecordBytes(std::string& out, std::string_view first, std::string_view second) {
  AppendLength(out, first.size());
  out.append(first);
  AppendLength(out, second.size());
  out.append(second);
}

// The largest uint64 has 20 digits, so 24 bytes always suffice.
std::string_view Decimal(std::uint64_t n, char (&buf)[24]) {
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  return std::string_view(buf, static_cast<std::size_t>(end - buf));
}

// Cells written one by one go into chunks of this size (larger only for a larger record).
constexpr std::size_t kWriteChunkBytes = std::size_t{1} << 20;
// Imported texts smaller than this are copied into the write chunk instead of becoming a chunk
// of their own, so every chunk but the first holds at least 64 KiB and the 24-bit chunk index
// cannot run out before a terabyte is stored.
constexpr std::size_t kOwnChunkBytes = kWriteChunkBytes / 16;

}  // namespace

// RowBatch

RowBatch::RowBatch(std::string text, std::size_t rowsHint) : text_(std::move(text)) {
  rows_.reserve(rowsHint);
}

void RowBatch::Add(std::uint64_t ordinal, std::string_view number) {
  // Precondition: `number` lies inside text_. The offset is relative to text_ until AppendBatch
  // adds the chunk base.
  const auto offset = static_cast<std::uint64_t>(number.data() - text_.data());
  // A packed row's info holds kPacked in bit 63, the ordinal in bits 32 to 62 and the length in
  // bits 0 to 31. Example: ordinal 5 and length 11 give info = kPacked | (5 << 32) | 11.
  if (ordinal <= NumberStore::kMaxPackedOrdinal && number.size() <= NumberStore::kMaxPackedLength &&
      offset <= NumberStore::kOffsetMask) {
    rows_.push_back({offset, NumberStore::kPacked | (ordinal << 32) | number.size()});
    return;
  }
  char digits[24];
  // Rows that do not fit become records: ref is their offset in records_, info 0 marks them as
  // records, and the ordinal is stored as decimal text.
  rows_.push_back({records_.size(), 0});
  AppendRecordBytes(records_, Decimal(ordinal, digits), number);
}

// NumberStore

NumberStore::NumberStore() {
  chunks_.emplace_back();
  // Reference 0 then reads as two empty cells, which is what AppendEmptyRow's default Row{} relies
  // on.
  AppendRecordBytes(chunks_.back(), {}, {});  // reference 0: two empty cells
}

int NumberStore::RowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

template <typename F>
bool NumberStore::WithCell(int row, int column, F&& f) const {
  // Every caller already holds mutex_; this only checks bounds.
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || column < 0 ||
      column >= kNumberListColumns)
    return false;
  const auto index = static_cast<std::size_t>(row);
  std::string_view first, second;
  if (column >= 2) {
    answers_.Read(index, first, second);
  } else if (const Row& r = rows_[index]; r.info & kPacked) {
    if (column == 0) {
      char digits[24];
      // A packed row stores no ordinal text, so it is formatted on each read.
      f(Decimal((r.info >> 32) & kMaxPackedOrdinal, digits));
      return true;
    }
    // The high bits of ref select the chunk and the low 40 bits give the offset inside it; the
    // length comes from info.
    second = std::string_view(chunks_[r.ref >> kOffsetBits].data() + (r.ref & kOffsetMask),
                              static_cast<std::size_t>(r.info & kMaxPackedLength));
  } else {
    ReadRecord(r.ref, first, second);
  }
  // Columns 0 and 2 read `first`, columns 1 and 3 read `second`.
  f(column % 2 == 0 ? first : second);
  return true;
}

std::string NumberStore::GetCell(int row, int column) const {
  std::string text;
  std::lock_guard lock(mutex_);
  WithCell(row, column, [&](std::string_view cell) { text.assign(cell); });
  return text;
}

std::string NumberStore::GetCellPrefix(int row, int column, std::size_t maxBytes) const {
  std::string text;
  std::lock_guard lock(mutex_);
  WithCell(row, column, [&](std::string_view cell) {
    text.assign(platform::PrefixAtCharacter(cell, maxBytes));
  });
  return text;
}

void NumberStore::ForEachCell(int first, int end, int column,
                              const std::function<void(std::string_view)>& cell) const {
  std::lock_guard lock(mutex_);
  // A negative `first` starts at 0, and the walk stops at the first row that does not exist or
  // when the column is invalid.
  for (int row = std::max(first, 0); row < end && WithCell(row, column, cell); ++row) {
  }
}

void NumberStore::ReadRecord(std::uint64_t ref, std::string_view& first,
                             std::string_view& second) const {
  const char* p = chunks_[ref >> kOffsetBits].data() + (ref & kOffsetMask);
  first = ReadCell(p);
  second = ReadCell(p);
}

std::string& NumberStore::WriteChunk(std::size_t needed) {
  std::string& chunk = chunks_[writeChunk_];
  // Only reserved capacity counts, so a chunk never reallocates and views into its bytes stay
  // valid.
  if (chunk.size() + needed <= chunk.capacity()) return chunk;
  // Never let a chunk reallocate: start a new one.
  chunks_.emplace_back();
  writeChunk_ = chunks_.size() - 1;
  // A record larger than 1 MiB gets a chunk of its own size.
  chunks_.back().reserve(std::max(kWriteChunkBytes, needed));
  return chunks_.back();
}

std::uint64_t NumberStore::AppendRecord(std::string_view first, std::string_view second) {
  std::string& chunk = WriteChunk(LengthSize(first.size()) + first.size() +
                                  LengthSize(second.size()) + second.size());
  // The reference is taken before appending, so it points at the record's first length byte.
  const std::uint64_t ref = (std::uint64_t{writeChunk_} << kOffsetBits) | chunk.size();
  AppendRecordBytes(chunk, first, second);
  return ref;
}

int NumberStore::AppendEmptyRow() {
  std::lock_guard lock(mutex_);
  if (rows_.size() >= static_cast<std::size_t>(INT_MAX)) return -1;
  rows_.emplace_back();
  return static_cast<int>(rows_.size() - 1);
}

void NumberStore::AppendBatch(RowBatch&& batch, std::size_t count) {
  std::lock_guard lock(mutex_);
  // The count is limited by the request, the batch's rows and the room left below INT_MAX.
  count = std::min({count, batch.rows_.size(), static_cast<std::size_t>(INT_MAX) - rows_.size()});
  if (count == 0) return;
  // Where the batch's text and records land; their offsets are added to this.
  const auto place = [this](std::string& bytes) -> std::uint64_t {
    // Empty bytes need no place; their base is 0.
    if (bytes.empty()) return 0;
    // Small texts are copied to the end of the write chunk. Example: if write chunk 2 holds 100
    // bytes, the base is (2 << 40) | 100, and a row at text offset 7 becomes (2 << 40) | 107.
    if (bytes.size() < kOwnChunkBytes) {
      std::string& chunk = WriteChunk(bytes.size());
      const std::uint64_t base = (std::uint64_t{writeChunk_} << kOffsetBits) | chunk.size();
      chunk.append(bytes);
      return base;
    }
    // A text holds less than a terabyte, so its offsets fit their 40 bits.
    chunks_.push_back(std::move(bytes));
    return std::uint64_t{chunks_.size() - 1} << kOffsetBits;
  };
  const std::uint64_t textBase = place(batch.text_);
  const std::uint64_t recordBase = place(batch.records_);
  const auto rebase = [&](Row row) {
    // A nonzero info means a packed row, whose offset is into the text; info 0 means a record,
    // whose offset is into records_.
    row.ref += row.info ? textBase : recordBase;
    return row;
  };
  // When a whole batch goes into an empty list, its row vector is reused instead of copied.
  if (rows_.empty() && count == batch.rows_.size()) {
    for (Row& row : batch.rows_) row = rebase(row);
    rows_ = std::move(batch.rows_);
  } else {
    const std::size_t needed = rows_.size() + count;
    if (needed > rows_.capacity())
      rows_.reserve(std::max(needed, rows_.capacity() + rows_.capacity() / 2));
    for (std::size_t i = 0; i < count; ++i) rows_.push_back(rebase(batch.rows_[i]));
  }
  // The batch is left empty, since its bytes now belong to the store.
  batch = RowBatch();
}

void NumberStore::SetAnswerCells(
    int first, int end,
    const std::function<void(int, std::string_view&, std::string_view&)>& answerOf) {
  std::lock_guard lock(mutex_);
  const std::size_t rows = rows_.size();
  // Rows past the current count are skipped.
  for (int row = std::max(first, 0); row < end && static_cast<std::size_t>(row) < rows; ++row) {
    std::string_view carrier, status;
    answerOf(row, carrier, status);
    const auto index = static_cast<std::size_t>(row);
    // An empty view leaves the stored answer as it is, so an answer cannot be cleared this way.
    if (!carrier.empty()) answers_.Write(index, 0, carrier, rows);
    if (!status.empty()) answers_.Write(index, 1, status, rows);
  }
}

bool NumberStore::SetCell(int row, int column, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || column < 0 ||
      column >= kNumberListColumns)
    return false;
  const auto index = static_cast<std::size_t>(row);
  // Columns 2 and 3 map to answer cells 0 and 1.
  if (column >= 2) return answers_.Write(index, column - 2, text, rows_.size());
  // Copy the partner cell and the new text out first: appending may start a new chunk (and
  // move chunk 0's bytes), and the text may point into our own chunks.
  std::string kept;
  // column ^ 1 is the other cell of the pair: 0 pairs with 1, and 1 with 0.
  WithCell(row, column ^ 1, [&](std::string_view cell) { kept.assign(cell); });
  const std::string value(text);
  // The row becomes a fresh record, info 0, even if it was packed. Its old bytes stay in their
  // chunk unused.
  rows_[index] = Row{column == 0 ? AppendRecord(value, kept) : AppendRecord(kept, value), 0};
  return true;
}

}  // namespace pelmora::checking

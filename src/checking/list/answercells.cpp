/*
 * Keeps each distinct answer text once in TextTable, which copies its bytes into fixed chunks and
 * indexes the views by hash, while AnswerCells stores just two ids per row into that table.
 */
#include "checking/list/answercells.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pelmora::checking {
namespace {
// Texts go into chunks of this size; a larger text gets a chunk of its own size.
constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
}  // namespace

TextTable::TextTable() { texts_.emplace_back(); }

std::optional<std::uint32_t> TextTable::Id(std::string_view text) {
  // The empty text is never stored: the constructor's first entry is id 0.
  if (text.empty()) return 0;
  if (const auto found = ids_.find(text); found != ids_.end()) return found->second;
  if (texts_.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  // When the text does not fit, whatever room the last chunk has left is abandoned: with 10 bytes
  // left, a 20-byte text opens a new 64 KiB chunk.
  if (room_ < text.size()) {
    const std::size_t size = std::max(kChunkBytes, text.size());
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    next_ = chunks_.back().get();
    room_ = size;
  }
  char* const at = next_;
  std::memcpy(at, text.data(), text.size());
  next_ += text.size();
  room_ -= text.size();
  const auto id = static_cast<std::uint32_t>(texts_.size());
  texts_.push_back(std::string_view(at, text.size()));
  ids_.emplace(texts_.back(), id);
  return id;
}

void AnswerCells::Read(std::size_t row, std::string_view& first, std::string_view& second) const {
  if (row >= ids_.size()) return;
  first = texts_.Text(ids_[row][0]);
  second = texts_.Text(ids_[row][1]);
}

bool AnswerCells::Write(std::size_t row, int which, std::string_view text, std::size_t rowCount) {
  const std::optional<std::uint32_t> id = texts_.Id(text);
  if (!id) return false;
  // The rows added here hold id 0, which reads as the empty text.
  if (row >= ids_.size()) ids_.resize(std::max(row + 1, rowCount));
  ids_[row][which == 0 ? 0 : 1] = *id;
  return true;
}

}  // namespace pelmora::checking

#pragma once
// The answer cells of a NumberList ("运营商" and "状态"). They hold few distinct texts (places,
// carriers, status words) written again and again, by every answer and by every new run over
// the same rows: each distinct text is kept once, in a TextTable, and a row holds two 32-bit
// ids. Writing a text the table already holds costs no memory.
//
// Neither class is thread-safe: the owner locks around them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmora::checking {

// Each distinct text kept once and named by an id; id 0 is the empty text. Texts are never
// dropped.
class TextTable {
 public:
  TextTable();
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  // The id of `text`, which is added when new; nullopt when every id is taken.
  std::optional<std::uint32_t> Id(std::string_view text);
  // The text of an id that Id returned; the view stays valid as long as the table.
  std::string_view Text(std::uint32_t id) const { return texts_[id]; }
  std::size_t size() const { return texts_.size(); }

 private:
  // The texts' bytes, in chunks allocated once and never resized: a chunk's address is fixed
  // for the table's life, so the views below stay valid. New texts go into the last chunk,
  // which has `room_` bytes left from `next_` on.
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;
  std::size_t room_ = 0;
  std::vector<std::string_view> texts_;
  std::unordered_map<std::string_view, std::uint32_t> ids_;
};

// Two cells per row. Rows never written read as empty.
class AnswerCells {
 public:
  // Views of the row's two cells, valid until the next Write.
  void Read(std::size_t row, std::string_view& first, std::string_view& second) const;
  // Writes cell `which` (0 or 1) of `row`. The first write beyond the rows held so far makes
  // room for all `rowCount` rows at once. False when the text could not be kept.
  bool Write(std::size_t row, int which, std::string_view text, std::size_t rowCount);

 private:
  std::vector<std::array<std::uint32_t, 2>> ids_;
  TextTable texts_;
};

}  // namespace pelmora::checking

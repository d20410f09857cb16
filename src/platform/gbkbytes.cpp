/*
 * Walks GBK bytes from the start one character at a time, because only a forward scan shows
 * whether a byte from 0x80 up begins a character or ends one.
 */
#include "platform/gbkbytes.h"

#include <cstring>

namespace pelmora::platform {

std::string_view CutAtNul(std::string_view bytes) {
  if (bytes.empty()) return bytes;  // an empty view may hold no address to search
  const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
  if (!nul) return bytes;
  return bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
}

std::string_view PrefixAtCharacter(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes;
  std::size_t end = 0;
  while (end < limit) {
    const std::size_t next = end + CharacterSize(bytes[end]);
    // Stops before a two-byte character that would cross `limit`: "a", lead, trail with limit 2
    // steps end 0→1, then 3 > 2, giving "a".
    if (next > limit) break;
    end = next;
  }
  return bytes.substr(0, end);
}

bool EndsInsideCharacter(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) i += CharacterSize(bytes[i]);
  // Overshoots by one only for a trailing lone lead byte: "a\x81" steps 0→1→3 > 2.
  return i > bytes.size();
}

}  // namespace pelmora::platform

#pragma once
// Character boundaries in GBK bytes: a byte from 0x80 up starts a two-byte character. These are
// the few rules that code at every layer needs (the profile file, the text helpers, the number
// list, the stand-in service); the searches and splits built on them live in text/gbk.h.

#include <cstddef>
#include <string_view>

namespace pelmora::platform {

// True when the byte starts a two-byte character.
inline bool IsLeadByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// How many bytes the character starting with `c` takes: 2 after a lead byte, else 1.
inline std::size_t CharacterSize(char c) { return IsLeadByte(c) ? 2 : 1; }

// The bytes up to, not including, the first NUL (the whole input when there is none).
std::string_view CutAtNul(std::string_view bytes);

// At most the first `limit` bytes, never ending inside a two-byte character.
std::string_view PrefixAtCharacter(std::string_view bytes, std::size_t limit);

// True when the bytes end in the first byte of a two-byte character that lacks its second.
bool EndsInsideCharacter(std::string_view bytes);

}  // namespace pelmora::platform

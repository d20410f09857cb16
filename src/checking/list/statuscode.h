#pragma once
// The status values "0" to "5" of a query answer and their words, in the order of the result
// files and the panel's counts: 空号, 实号, 停机, 库无, 沉默号, 风险号 (GBK bytes), then 无结果 for
// every other row.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora::checking {

inline constexpr std::array<std::string_view, 6> kStatusWords = {
    "\xBF\xD5\xBA\xC5",          // 空号
    "\xCA\xB5\xBA\xC5",          // 实号
    "\xCD\xA3\xBB\xFA",          // 停机
    "\xBF\xE2\xCE\xDE",          // 库无
    "\xB3\xC1\xC4\xAC\xBA\xC5",  // 沉默号
    "\xB7\xE7\xCF\xD5\xBA\xC5",  // 风险号
};

// Where the rows without one of the six words are counted and saved, after the six: 无结果 (no
// answer, a refusal, "JSON解析失败", a value outside 0 to 5). The panel's count of them and the
// file "无结果.txt" are this one place.
inline constexpr std::size_t kNoResult = kStatusWords.size();
inline constexpr std::string_view kNoResultWord = "\xCE\xDE\xBD\xE1\xB9\xFB";  // 无结果

// The index in kStatusWords of the word a row's "状态" cell reads, equal byte for byte;
// kNoResult for any other text.
std::size_t StatusIndexOf(std::string_view status);

// The word of a status value "0" to "5" (exact, whole-text comparison); any other value,
// "JSON解析失败" or empty text included, comes back unchanged.
std::string StatusWord(std::string_view value);

}  // namespace pelmora::checking

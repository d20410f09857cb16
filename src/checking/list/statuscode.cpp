/*
 * Maps a status cell's text to its index among the six words, and a single digit 0 to 5 to its
 * word.
 */
#include "checking/list/statuscode.h"

namespace pelmora::checking {

std::size_t StatusIndexOf(std::string_view status) {
  std::size_t k = 0;
  while (k < kStatusWords.size() && status != kStatusWords[k]) ++k;
  // After a scan with no match, k equals kStatusWords.size(), which is kNoResult.
  return k;
}

std::string StatusWord(std::string_view value) {
  if (value.size() == 1 && value[0] >= '0' && value[0] <= '5')
    return std::string(kStatusWords[static_cast<std::size_t>(value[0] - '0')]);
  return std::string(value);
}

}  // namespace pelmora::checking

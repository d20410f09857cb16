/*
 * Checks the mapping from raw status values to status words: StatusWord turns exactly "0" to "5"
 * into the six shared words and returns any other string unchanged, and StatusIndexOf gives each
 * word its index 0 to 5 and kNoResult for anything else.
 */
#include <gtest/gtest.h>

#include "checking/list/statuscode.h"
#include "support/statuswords.h"

#include <string>

using pelmora::checking::kNoResult;
using pelmora::checking::StatusIndexOf;
using pelmora::checking::StatusWord;
using pelmora::testing::kStatusWords;

namespace {

// Every near miss (leading zero, padding, empty, negative, a trailing NUL byte) must come back as
// it went in, so the match is on the whole string.
TEST(StatusCode, MapsTheSixValuesAndPassesAnythingElseThrough) {
  const struct {
    std::string value, word;
  } cases[] = {
      {"0", kStatusWords[0]},
      {"1", kStatusWords[1]},
      {"2", kStatusWords[2]},
      {"3", kStatusWords[3]},
      {"4", kStatusWords[4]},
      {"5", kStatusWords[5]},
      {"6", "6"},
      {"03", "03"},
      {" 3", " 3"},
      {"3 ", "3 "},
      {"", ""},
      {"-1", "-1"},
      {"JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC",
       "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC"},  // JSON解析失败
      {std::string("3\0", 2), std::string("3\0", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusWord(c.value), c.word) << c.value;
}

// A row's place among the result files and the panel's counts: its word's, byte for byte, else
// the seventh, 无结果.
TEST(StatusCode, EachWordHasItsPlaceAndEverythingElseIsNoResult) {
  // The index one past the six words.
  EXPECT_EQ(kNoResult, 6u);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(StatusIndexOf(kStatusWords[k]), k);
  // Padding, a bare digit or a two-byte prefix of a word still count as no result.
  for (const std::string& other :
       {std::string(), std::string("0"), kStatusWords[0] + " ", " " + kStatusWords[1],
        std::string("\xCE\xDE\xBD\xE1\xB9\xFB"),  // 无结果 itself
        std::string("JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC"), kStatusWords[4].substr(0, 2)})
    EXPECT_EQ(StatusIndexOf(other), kNoResult) << other;
}

}  // namespace

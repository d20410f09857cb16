#include <gtest/gtest.h>

#include "checking/statuscode.h"
#include "support/statuswords.h"

#include <string>

using pelmora::checking::StatusWord;
using pelmora::testing::kStatusWords;

namespace {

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

}  // namespace

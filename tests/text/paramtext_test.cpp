// The text functions of ParamList's renderings and lookups: percent-encoding, the GBK to UTF-8
// conversion, quote escaping, affix trimming and the searches before and after a separator.

#include <gtest/gtest.h>

#include "text/paramlist.h"

#include <string>

using namespace pelmora::text;
using namespace std::string_literals;

// Each case gives a text, the keepSafe and asUtf8 flags and the expected result. With keepSafe
// false, even letters and digits are encoded. With asUtf8 true, the bytes D6 D0 come out as the
// three bytes that GbkToUtf8 gives, so the text is converted before encoding. A space always
// becomes %20, and "_" and "~" are encoded even in safe mode.
TEST(ParamListText, PercentEncode) {
  struct Case {
    std::string text;
    bool keepSafe, asUtf8;
    std::string encoded;
  } cases[] = {
      {"", true, false, ""},
      {"", false, true, ""},
      {"a b/\xD6\xD0", true, false, "a%20b%2F%D6%D0"},
      {"a b/\xD6\xD0", true, true, "a%20b%2F%E4%B8%AD"},
      {"ab", false, false, "%61%62"},
      {"-.09AZaz", true, false, "-.09AZaz"},
      {"-.09AZaz", false, false, "%2D%2E%30%39%41%5A%61%7A"},
      {"_~/*+ ,:", true, false, "%5F%7E%2F%2A%2B%20%2C%3A"},
      {"@[`{", true, false, "%40%5B%60%7B"},  // the neighbours of the letter ranges
      {"\n\x01\x7F", true, false, "%0A%01%7F"},
      {"\x80\xFF\xA1\xA1", true, false, "%80%FF%A1%A1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PercentEncode(c.text, c.keepSafe, c.asUtf8), c.encoded);
  }
  // Exactly 64 bytes are safe: "-", ".", ten digits and 52 letters.
  int safe = 0;
  // The count starts at 1, so the zero byte is left out. A byte counts as safe when its output
  // stays one character long; an encoded byte takes three, a "%" and two upper-case hex digits.
  for (int b = 1; b < 256; ++b)
    if (PercentEncode(std::string(1, static_cast<char>(b)), true, false).size() == 1) ++safe;
  EXPECT_EQ(safe, 64);
}

// ASCII passes through unchanged. An invalid byte becomes EF BF BD, the UTF-8 form of U+FFFD, and
// the bytes after it are still converted.
TEST(ParamListText, GbkToUtf8) {
  EXPECT_EQ(GbkToUtf8(""), "");
  EXPECT_EQ(GbkToUtf8("user=abc&1"), "user=abc&1");
  EXPECT_EQ(GbkToUtf8("\xD6\xD0"), "\xE4\xB8\xAD");  // 中
  // Invalid GBK is substituted and the conversion goes on.
  EXPECT_EQ(GbkToUtf8("a\xFF"
                      "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(ParamListText, EscapeQuotes) {
  struct Case {
    std::string text, escaped;
  } cases[] = {
      {"", ""},           {"\"\"", "\\\"\\\""},           {"a\\b", "a\\b"},
      {"\\\"", "\\\\\""}, {"\xD6\xD0\"", "\xD6\xD0\\\""},
  };
  for (const auto& c : cases) {
    // The argument is const and is compared again after the call, so EscapeQuotes must return a
    // new string. Only double quotes gain a backslash; a backslash already in the text is not
    // doubled.
    const std::string argument = c.text;
    EXPECT_EQ(ParamList::EscapeQuotes(argument), c.escaped);
    EXPECT_EQ(argument, c.text);
  }
}

// TrimAffix changes its argument in place and returns the same text. It removes at most one copy
// of the affix from each end, so ",,a" keeps a comma. An empty affix, or one longer than the text,
// changes nothing.
TEST(ParamListText, TrimAffix) {
  struct Case {
    std::string text, affix, trimmed;
  } cases[] = {
      {",a,", ",", "a"},    {"a,,", ",", "a,"},  {",,a", ",", ",a"},
      {",", ",", ""},       {"a,", "", "a,"},    {"", ",", ""},
      {"xyaxy", "xy", "a"}, {"xy", "xyz", "xy"}, {"{\"a\":\"1\",", ",", "{\"a\":\"1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.affix);
    std::string text = c.text;
    EXPECT_EQ(ParamList::TrimAffix(text, c.affix), c.trimmed);
    EXPECT_EQ(text, c.trimmed);
  }
}

// TextBefore gives what precedes the first separator, and TextAfter what follows the last one.
// Both give empty when the separator is absent or empty. The scan steps over double-byte
// characters: a lead byte such as 0x81 takes the next byte with it. So in "a=b\x81=" the last real
// separator is the first "=", and a match that starts inside a character does not count.
TEST(ParamListText, TextBeforeAndAfter) {
  struct Case {
    std::string text, separator, before, after;
  } cases[] = {
      {"a=b=c", "=", "a", "c"},
      {"abc", "=", "", ""},
      {"=abc", "=", "", "abc"},
      {"abc=", "=", "abc", ""},
      {"", "=", "", ""},
      {"abc", "", "", ""},
      {"aXbxc", "x", "aXb", "c"},  // case-sensitive
      {"a::b::c", "::", "a", "c"},
      {"\x81=a=b", "=", "\x81=a", "b"},  // "\x81=" is one character
      {"a=b\x81=", "=", "a", "b\x81="},
      {"\xD5\xC5\xC8\xFD", "\xC5\xC8", "", ""},  // 张三: C5 C8 spans two characters
      {"\xD5\xC5:\xC8\xFD", ":", "\xD5\xC5", "\xC8\xFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.separator);
    EXPECT_EQ(TextBefore(c.text, c.separator), c.before);
    EXPECT_EQ(TextAfter(c.text, c.separator), c.after);
  }
}

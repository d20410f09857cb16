// JsonPrefix: a table of byte runs, each read whole and cut in two at every place.

#include "text/jsonprefix.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

using pelmora::text::JsonPrefix;
using Result = JsonPrefix::Result;

namespace {

// One row of the table below: the bytes, whether several top-level values may follow one another,
// and the expected result, end position and boundary flag. Every row is checked at every cut, so
// these expectations must hold wherever the bytes are split.
struct PrefixCase {
  const char* name;
  std::string bytes;
  bool several;
  Result result;
  std::size_t at;  // where Read leaves `at`: past the value (kDone), the failing byte (kBad)
  bool boundary;   // AtValueBoundary() after the read
};

// The bytes read in two pieces cut at `cut`, as two arrivals would be.
Result ReadCut(const std::string& bytes, bool several, std::size_t cut, std::size_t& at,
               bool& boundary) {
  // A fresh checker for each call keeps one cut's state out of the next. Within a call, the same
  // checker carries its state from the first piece into the second.
  JsonPrefix check(several);
  const std::string_view whole(bytes);
  std::size_t first = 0;
  // Positions start at 0 within the piece that Read sees. If the first piece already decides the
  // case (kDone or kBad), the second piece is never read, so `at` stays inside the first piece.
  Result r = check.Read(whole.substr(0, cut), first);
  at = first;
  if (r == Result::kMore) {
    std::size_t second = 0;
    r = check.Read(whole.substr(cut), second);
    // The second position is relative to its own piece, so adding `cut` maps it back onto the
    // whole run. For "[1 2]" cut at 2, "[1" gives kMore, then " 2]" fails at its byte 1, so at = 2
    // + 1 = 3, as the table expects.
    at = cut + second;
  }
  // The flag is taken after whichever read ended the case, so it shows the checker's final state.
  boundary = check.AtValueBoundary();
  return r;
}

// Without `several`, kDone leaves `at` just past the first value and never looks at what follows.
// In the blanks row, the closing brace is byte 28 and the 'x' after it goes unread. With
// `several`, finished values still give kMore; in these rows AtValueBoundary is true only once at
// least one value has closed and none is open.
const PrefixCase kCases[] = {
    // Whole values: the first value's end gives kDone, whatever follows it.
    {"empty object", "{}", false, Result::kDone, 2, false},
    {"empty array", "[]", false, Result::kDone, 2, false},
    {"nested values with blanks everywhere", " \t{ \"a\" : [ 1 , {\"b\":[]} ] }x", false,
     Result::kDone, 28, false},
    {"every kind of inner value", "[\"s\",-0.5e+3,0,12,true,false,null,{},[]]", false,
     Result::kDone, 40, false},
    {"escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\uD83D\"]", false, Result::kDone, 32, false},
    {"numbers", "[0,-0,1.5,-2e10,3E-2,4e+1,0.25E+07]", false, Result::kDone, 35, false},
    {"literals", "{\"t\":true,\"f\":false,\"n\":null}", false, Result::kDone, 29, false},
    // GBK second bytes that look like brackets, quotes or backslashes count as nothing.
    {"second bytes [ ] { }", "[\"\x81\x5B\x81\x5D\x81\x7B\x81\x7D\"]", false, Result::kDone, 12,
     false},
    {"second byte quote", "[\"\x81\x22\"]", false, Result::kDone, 6, false},
    {"second byte backslash", "[\"\xD5\x5C\"]", false, Result::kDone, 6, false},
    {"second bytes in a key", "{\"\x90\x7D\x90\x22\":\"\x90\x5C\"}", false, Result::kDone, 13,
     false},
    {"a quote without its lead byte closes the string", "[\"\x22\"]", false, Result::kBad, 3,
     false},
    // CR and LF count as nothing, even inside strings, numbers, literals and escapes.
    {"line ends inside tokens",
     "{\"a\r\n\":\"b\\\r\nn\\u0\r\n0e9\",\r\n\"n\":1\r\n2.\n5,\"t\":t\r\nrue}", false,
     Result::kDone, 48, false},
    {"a CR as a second byte", "[\"\x81\r\"]", false, Result::kDone, 6, false},
    {"a line end between digits joins them", "[1\r\n2]", false, Result::kDone, 6, false},
    // Prefixes that more bytes may still complete.
    {"nothing yet", "", false, Result::kMore, 0, false},
    {"blanks only", " \r\n", false, Result::kMore, 3, false},
    {"after a colon", "{\"a\":", false, Result::kMore, 5, false},
    {"after an array's comma", "[1,", false, Result::kMore, 3, false},
    {"inside a key", "{\"ke", false, Result::kMore, 4, false},
    {"inside a literal", "[nu", false, Result::kMore, 3, false},
    {"after a minus", "[-", false, Result::kMore, 2, false},
    {"after an exponent's sign", "[1e+", false, Result::kMore, 4, false},
    {"inside an escape", "[\"\\u0", false, Result::kMore, 5, false},
    {"after a lead byte", "[\"\x81", false, Result::kMore, 3, false},
    {"a number may go on", "[12", false, Result::kMore, 3, false},
    // Bytes that cannot continue: `at` is the failing byte.
    {"text", "x{}", false, Result::kBad, 0, false},
    {"a string as the outer value", "\"s\"", false, Result::kBad, 0, false},
    {"a number as the outer value", "1", false, Result::kBad, 0, false},
    {"a key that is not a string", "{1:2}", false, Result::kBad, 1, false},
    {"a missing colon", "{\"a\" 1}", false, Result::kBad, 5, false},
    {"a missing comma", "[1 2]", false, Result::kBad, 3, false},
    {"a trailing comma", "{\"a\":1,}", false, Result::kBad, 7, false},
    {"the wrong closing bracket", "{\"a\":[1}", false, Result::kBad, 7, false},
    {"a leading zero", "[01]", false, Result::kBad, 2, false},
    {"a point without digits", "[1.]", false, Result::kBad, 3, false},
    {"an exponent without digits", "[1e]", false, Result::kBad, 3, false},
    {"a plus sign", "[+1]", false, Result::kBad, 1, false},
    {"a broken literal", "[trux]", false, Result::kBad, 4, false},
    {"a capital literal", "[True]", false, Result::kBad, 1, false},
    {"an unknown escape", "[\"\\x\"]", false, Result::kBad, 3, false},
    {"a hex escape with a letter past f", "[\"\\u12g4\"]", false, Result::kBad, 6, false},
    {"a GBK character outside a string", "[\x81\x5D]", false, Result::kBad, 1, false},
    {"a tab inside a literal", "[tr\tue]", false, Result::kBad, 3, false},
    // Several values.
    {"several whole values with blanks", " {\"a\":1} [2]\r\n", true, Result::kMore, 14, true},
    {"several, the last unfinished", "{\"a\":1} [2", true, Result::kMore, 10, false},
    {"several, then text", "{\"a\":1}x", true, Result::kBad, 7, false},
    {"several, then a string", "[1]\"s\"", true, Result::kBad, 3, false},
    {"several, none begun", " ", true, Result::kMore, 1, false},
};

}  // namespace

// Cuts run from 0 to the full length, both ends included. A cut of 0 gives an empty first read,
// and a cut at the end gives an empty second read when the first asks for more. So state must
// survive a split anywhere: inside escapes, after a lead byte, between CR and LF.
TEST(JsonPrefix, ReadsEveryPrefixAliveWholeOrCut) {
  for (const PrefixCase& c : kCases) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      std::size_t at = 0;
      bool boundary = false;
      EXPECT_EQ(ReadCut(c.bytes, c.several, cut, at, boundary), c.result)
          << c.name << ", cut at " << cut;
      EXPECT_EQ(at, c.at) << c.name << ", cut at " << cut;
      EXPECT_EQ(boundary, c.boundary) << c.name << ", cut at " << cut;
    }
  }
}

// After kBad, the checker takes nothing more, even bytes that would have finished the value. Each
// later read is kBad with `at` left at 0.
TEST(JsonPrefix, StaysBadOnceBad) {
  JsonPrefix check;
  std::size_t at = 0;
  // The blank ends the number, so the array is still open; the 'x' that follows cannot continue
  // it.
  ASSERT_EQ(check.Read("[1 ", at), Result::kMore);
  at = 0;
  ASSERT_EQ(check.Read("x", at), Result::kBad);
  // "]" would have closed the array and "[1]" is a whole value on its own, yet both are refused.
  for (const std::string_view more : {"]", "\r\n", "[1]"}) {
    at = 0;
    EXPECT_EQ(check.Read(more, at), Result::kBad) << more;
    EXPECT_EQ(at, 0u) << more;
  }
}

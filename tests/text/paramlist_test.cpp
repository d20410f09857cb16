/*
 * Tests ParamList, an ordered list of name/value pairs that allows duplicate names. They cover its
 * renderings as a query string and as field lines, each with or without percent-encoding, and as a
 * JSON object, along with its lookups, its parsing of query text and the free text helpers beside
 * it. Two helpers build a list from a vector of pairs through Add and read it back through Names
 * and Values, so most checks compare plain pairs. GBK double-byte characters are honoured
 * throughout: the byte after a lead byte is never taken as a separator, and texts are cut at their
 * first NUL.
 */
#include <gtest/gtest.h>

#include "text/paramlist.h"

#include <string>
#include <utility>
#include <vector>

using namespace pelmora::text;
using namespace std::string_literals;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Names and Values are zipped by index. If their lengths differ, the EXPECT fails and the shorter
// one bounds the loop, so the comparison that follows still runs without reading past either
// vector.
Pairs PairsOf(const ParamList& list) {
  Pairs pairs;
  const auto names = list.Names();
  const auto values = list.Values();
  EXPECT_EQ(names.size(), values.size());
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    pairs.emplace_back(names[i], values[i]);
  return pairs;
}

// Add appends even when a name repeats, so a vector with duplicate names gives a list with the
// same duplicates in the same order.
ParamList ListOf(const Pairs& pairs) {
  ParamList list;
  for (const auto& [name, value] : pairs) list.Add(name, value);
  return list;
}

}  // namespace

// In field lines each pair is "name: value", pairs are joined by CR LF and the last one ends in a
// lone CR. Encoding touches names only in the query form and values in both forms. The JSON form
// escapes only double quotes inside values and leaves backslashes, control bytes and names raw.
TEST(ParamListRendering, ByteExactRenderings) {
  struct Case {
    const char* what;
    Pairs pairs;
    std::string query, queryEncoded, lines, linesEncoded, json;
  } cases[] = {
      {"empty list", {}, "", "", "", "", "{}"},
      {"two pairs",
       {{"a", "1"}, {"b", "2"}},
       "a=1&b=2",
       "a=1&b=2",
       "a: 1\r\nb: 2\r",
       "a: 1\r\nb: 2\r",
       "{\"a\":\"1\",\"b\":\"2\"}"},
      {"single pair ends with a lone CR",
       {{"tel", "13800000000"}},
       "tel=13800000000",
       "tel=13800000000",
       "tel: 13800000000\r",
       "tel: 13800000000\r",
       "{\"tel\":\"13800000000\"}"},
      {"empty value and empty name",
       {{"a", ""}, {"", "2"}},
       "a=&=2",
       "a=&=2",
       "a: \r\n: 2\r",
       "a: \r\n: 2\r",
       "{\"a\":\"\",\"\":\"2\"}"},
      {"separators inside a value: escaped only with encode, names only by the query form",
       {{"k&=", "a&b=c"}},
       "k&==a&b=c",
       "k%26%3D=a%26b%3Dc",
       "k&=: a&b=c\r",
       "k&=: a%26b%3Dc\r",
       "{\"k&=\":\"a&b=c\"}"},
      {"field separators and CR LF in a value",
       {{"n: x", "v: 1\r\n2"}},
       "n: x=v: 1\r\n2",
       "n%3A%20x=v%3A%201%0D%0A2",
       "n: x: v: 1\r\n2\r",
       "n: x: v%3A%201%0D%0A2\r",
       "{\"n: x\":\"v: 1\r\n2\"}"},
      // 用户 (D3 C3 BB A7) = 张 (D5 C5): GBK bytes go out as they are, or as %XX GBK bytes.
      {"GBK texts",
       {{"\xD3\xC3\xBB\xA7", "\xD5\xC5"}},
       "\xD3\xC3\xBB\xA7=\xD5\xC5",
       "%D3%C3%BB%A7=%D5%C5",
       "\xD3\xC3\xBB\xA7: \xD5\xC5\r",
       "\xD3\xC3\xBB\xA7: %D5%C5\r",
       "{\"\xD3\xC3\xBB\xA7\":\"\xD5\xC5\"}"},
      {"JSON escapes only the double quote of a value",
       {{"q\"", "say \"hi\" \\ \x01"}},
       "q\"=say \"hi\" \\ \x01",
       "q%22=say%20%22hi%22%20%5C%20%01",
       "q\": say \"hi\" \\ \x01\r",
       "q\": say%20%22hi%22%20%5C%20%01\r",
       "{\"q\"\":\"say \\\"hi\\\" \\ \x01\"}"},
  };
  // The trace names the row in any failure message, since all rows share these checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ParamList list = ListOf(c.pairs);
    EXPECT_EQ(list.ToQueryString(), c.query);
    EXPECT_EQ(list.ToQueryString(true), c.queryEncoded);
    EXPECT_EQ(list.ToFieldLines(), c.lines);
    EXPECT_EQ(list.ToFieldLines(true), c.linesEncoded);
    EXPECT_EQ(list.ToJsonObject(), c.json);
  }
  // The figures the wire relies on.
  const ParamList ab = ListOf({{"a", "1"}, {"b", "2"}});
  // "a: 1" plus CR LF, then "b: 2" plus CR, makes 4 + 2 + 4 + 1 = 11 bytes.
  EXPECT_EQ(ab.ToFieldLines().size(), 11u);
  // {"a":"1","b":"2"} is 1 + 3 + 1 + 3 + 1 + 3 + 1 + 3 + 1 = 17 bytes, with no blanks anywhere.
  EXPECT_EQ(ab.ToJsonObject().size(), 17u);
}

// Get gives the empty string for a missing name, the empty name included, so it cannot tell a
// missing pair from an empty value.
TEST(ParamListLookup, EmptyListHasNothing) {
  ParamList list;
  EXPECT_TRUE(list.Names().empty());
  EXPECT_TRUE(list.Values().empty());
  EXPECT_EQ(list.Get("a"), "");
  EXPECT_EQ(list.Get(""), "");
  list.Remove("a");
  EXPECT_TRUE(PairsOf(list).empty());
}

// Get, Set and Remove each act on the first pair whose name matches. With a=1, b=x, a=2, Set
// changes only the first a. Remove then drops that pair, which makes a=2 the match.
TEST(ParamListLookup, DuplicatesActOnTheFirstMatchOnly) {
  ParamList list;
  list.Add("a", "1");
  list.Add("b", "x");
  list.Add("a", "2");
  EXPECT_EQ(list.Get("a"), "1");
  list.Set("a", "3");
  EXPECT_EQ(PairsOf(list), (Pairs{{"a", "3"}, {"b", "x"}, {"a", "2"}}));
  list.Remove("a");
  EXPECT_EQ(list.Get("a"), "2");
  EXPECT_EQ(PairsOf(list), (Pairs{{"b", "x"}, {"a", "2"}}));
  // Set without a match appends; Remove without one does nothing.
  list.Set("c", "4");
  list.Remove("zz");
  EXPECT_EQ(PairsOf(list), (Pairs{{"b", "x"}, {"a", "2"}, {"c", "4"}}));
  list.Clear();
  EXPECT_TRUE(PairsOf(list).empty());
  EXPECT_EQ(list.ToQueryString(), "");
}

// Names match byte for byte: no case folding, no trimming of blanks, and the empty name is an
// ordinary name.
TEST(ParamListLookup, NamesCompareExactly) {
  const ParamList list = ListOf({{"A", "upper"}, {" a", "blank"}, {"", "empty"}, {"a", "lower"}});
  EXPECT_EQ(list.Get("a"), "lower");
  EXPECT_EQ(list.Get("A"), "upper");
  EXPECT_EQ(list.Get(" a"), "blank");
  EXPECT_EQ(list.Get(""), "empty");
  EXPECT_EQ(list.Get("a "), "");
}

// Copy construction and assignment each give a list whose later changes do not reach the other.
TEST(ParamListLookup, CopyIsIndependent) {
  ParamList original = ListOf({{"a", "1"}, {"b", "2"}});
  ParamList copy = original;
  copy.Set("a", "changed");
  copy.Add("c", "3");
  copy.Remove("b");
  EXPECT_EQ(PairsOf(original), (Pairs{{"a", "1"}, {"b", "2"}}));
  original.Clear();
  EXPECT_EQ(PairsOf(copy), (Pairs{{"a", "changed"}, {"c", "3"}}));
  ParamList assigned;
  assigned = copy;
  copy.Set("c", "x");
  EXPECT_EQ(assigned.Get("c"), "3");
}

// Changing or destroying the caller's strings after Add leaves the list as it was, and changing
// the vector from Names does not reach the list.
TEST(ParamListLookup, StoresItsOwnCopies) {
  ParamList list;
  {
    std::string name = "user";
    std::string value = "abc";
    list.Add(name, value);
    name[0] = 'X';
    value.assign(1000, 'z');
  }
  EXPECT_EQ(list.Get("user"), "abc");
  std::vector<std::string> names = list.Names();
  names[0] = "other";
  EXPECT_EQ(list.Names(), std::vector<std::string>{"user"});
}

// Parsing splits on '&'. Within each piece the name is what comes before the first '=' and the
// value what comes after the last, while a piece with no '=' gives an empty pair. An empty piece
// gives a pair except the one after a final '&'. Nothing is percent-decoded.
TEST(ParamListParse, SplitsIntoPairs) {
  struct Case {
    std::string text;
    Pairs pairs;
  } cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=b=c", {{"a", "c"}}},  // the bytes between the first and last "=" are lost
      {"x", {{"", ""}}},
      {"=5", {{"", "5"}}},
      {"a=", {{"a", ""}}},
      {"a=1&&b=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
      {"&a=1", {{"", ""}, {"a", "1"}}},
      {"a=1&", {{"a", "1"}}},
      {"&", {{"", ""}}},
      {"&&", {{"", ""}, {"", ""}}},
      {"a=%41+b", {{"a", "%41+b"}}},  // nothing decoded
      // GBK: the byte after a lead byte is never a separator. "\x81&" and "\x81=" are one
      // character each.
      {"a=\x81&b", {{"a", "\x81&b"}}},
      {"a=\x81&b=2", {{"a", "2"}}},
      {"\x81=1", {{"", ""}}},
      {"\x81==1", {{"\x81=", "1"}}},
      {"\xD5\xC5=\xC8\xFD&c=d", {{"\xD5\xC5", "\xC8\xFD"}, {"c", "d"}}},  // 张=三
      {"a=1&\x81", {{"a", "1"}, {"", ""}}},  // a lone lead byte at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParamList list;
    list.ParseQuery(c.text);
    EXPECT_EQ(PairsOf(list), c.pairs);
  }
}

// Parsed pairs go behind the existing ones. The round trip holds here because no value contains
// '&' or '='.
TEST(ParamListParse, AppendsBehindExistingPairsAndRoundTrips) {
  ParamList list;
  list.Add("first", "0");
  list.ParseQuery("a=1&b=2");
  EXPECT_EQ(PairsOf(list), (Pairs{{"first", "0"}, {"a", "1"}, {"b", "2"}}));
  ParamList again;
  again.ParseQuery(list.ToQueryString());
  EXPECT_EQ(PairsOf(again), PairsOf(list));
}

// With the flag set, parsing and Add convert GBK to UTF-8 in both names and values, so 中 goes from
// D6 D0 to E4 B8 AD; the same name added without the flag keeps its GBK bytes.
TEST(ParamListParse, ToUtf8ConvertsNamesAndValues) {
  ParamList list;
  list.ParseQuery("\xD6\xD0=\xD6\xD0&k=v", true);  // 中=中
  EXPECT_EQ(PairsOf(list), (Pairs{{"\xE4\xB8\xAD", "\xE4\xB8\xAD"}, {"k", "v"}}));
  list.Add("\xD6\xD0", "x", true);
  list.Add("\xD6\xD0", "y");
  EXPECT_EQ(list.Names()[2], "\xE4\xB8\xAD");
  EXPECT_EQ(list.Names()[3], "\xD6\xD0");
  // Set stores the value as given.
  list.Set("k", "\xD6\xD0");
  EXPECT_EQ(list.Get("k"), "\xD6\xD0");
}

// Names, values, lookup keys, parsed query text and each helper's input all end at their first
// NUL. So "&d=4" after the NUL is never parsed, and Remove of "c\0d" removes the pair named "c".
TEST(ParamListText, EveryTextEndsAtItsFirstNul) {
  ParamList list;
  list.Add("us\0er"s, "ab\0cd"s);
  EXPECT_EQ(PairsOf(list), (Pairs{{"us", "ab"}}));
  EXPECT_EQ(list.Get("us\0zz"s), "ab");
  list.Set("us\0"s, "x\0y"s);
  EXPECT_EQ(list.Get("us"), "x");
  list.ParseQuery("c=3\0&d=4"s);
  EXPECT_EQ(PairsOf(list), (Pairs{{"us", "x"}, {"c", "3"}}));
  list.Remove("c\0d"s);
  EXPECT_EQ(list.ToQueryString(), "us=x");
  EXPECT_EQ(PercentEncode("a\0b"s, true, false), "a");
  EXPECT_EQ(GbkToUtf8("\xD6\xD0\0\xD6\xD0"s), "\xE4\xB8\xAD");
  // Both helpers work on "a=b", the text before the NUL, and split it at its '='.
  EXPECT_EQ(TextBefore("a=b\0=c"s, "="), "a");
  EXPECT_EQ(TextAfter("a=b\0=c"s, "="), "b");
  EXPECT_EQ(ParamList::EscapeQuotes("\"\0\""s), "\\\"");
  std::string text = "a,\0,"s;
  // TrimAffix changes its argument as well as returning it: "a,\0," is cut to "a," and the ',' is
  // then taken off.
  EXPECT_EQ(ParamList::TrimAffix(text, ","), "a");
  EXPECT_EQ(text, "a");
}

// ReadJsonField: the reads of service answers, agreement with full documents on any path, bad
// replies, and replies that must never run as script.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "text/documents.h"
#include "text/gbk.h"
#include "text/jsondocument.h"

using namespace pelmora;
using pelmora::testing::Gbk;
using pelmora::testing::Peek;
using text::JsonDocument;
using text::ReadJsonField;

namespace {

const std::string kFailed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败
std::string WithoutCrLf(const std::string& s) {
  return text::RemoveByte(text::RemoveByte(s, '\r'), '\n');
}

// The reading done the long way, through full documents: a constructed document, Parse,
// TypeOf, and for a number a sub-document of its own. ReadJsonField must agree with it.
std::string ReadThroughDocuments(std::string reply, std::string_view path) {
  reply = WithoutCrLf(reply);
  JsonDocument doc;
  if (!doc.Parse(reply)) return kFailed;
  switch (doc.TypeOf(path)) {
    case text::kJsonBoolean:
      return doc.GetJson(path);
    case text::kJsonNumber:
      return doc.GetDocument(path).ToJson();
    case text::kJsonString:
      return doc.GetText(path);
    default:
      return doc.GetText(path, true);
  }
}

const std::string kAnswer = Gbk(
    "{\"code\":0,\"msg\":\"请求成功\",\r\n\"phoneList\":[{\"mobile\":\"13800138000\",\"province\":"
    "\"广东\",\r\n"
    "\"city\":\"深圳\",\"operatorType\":\"移动\",\"phoneStatus\":12,\"s\":\"12\",\"t\":true,\"f\":"
    "false,"
    "\"o\":{\"a\": [1, 2], \"b\" : {}},\"n\":null,\"half\":-0.5,\"big\":1e21,\"line\":\"a\r\nb\","
    "\"mark\":\"x\\u2400y\",\"list\":[\"p\", 2]}],\"empty\":[]}\r\n");

}  // namespace

TEST(ReadJsonField, ReadsMembersOfServiceAnswers) {
  struct Case {
    std::string reply;
    std::string path;
    std::string expected;
  } cases[] = {
      {kAnswer, "phoneList[0].province", Gbk("广东")},  // laid out over several lines
      {kAnswer, "phoneList[0].city", Gbk("深圳")},
      {kAnswer, "phoneList[0].operatorType", Gbk("移动")},
      {kAnswer, "phoneList[0].phoneStatus", "12"},
      {kAnswer, "phoneList[0].s", "12"},
      {kAnswer, "phoneList[0].t", "true"},
      {kAnswer, "phoneList[0].f", "false"},
      {kAnswer, "phoneList[0].o", "{\"a\":[1,2],\"b\":{}}"},  // compact, no blanks
      {kAnswer, "phoneList[0].list", "[\"p\",2]"},
      {kAnswer, "phoneList[0].n", "null"},
      {kAnswer, "phoneList[0].half", "-0.5"},
      {kAnswer, "phoneList[0].big", "1e+21"},
      {kAnswer, "code", "0"},
      {kAnswer, "phoneList[0].line", "ab"},    // the line break went before parsing
      {kAnswer, "phoneList[0].mark", "x\\y"},  // U+2400 reads as a backslash
      {kAnswer, "phoneList[0].missing", ""},
      {kAnswer, "nothing.at.all", ""},
      {kAnswer, "empty[0].province", ""},  // past the end of an empty phoneList
      {"{\"phoneList\":[]}", "phoneList[0].phoneStatus", ""},
      {"not json", "a", kFailed},
      {"{\"a\":1", "a", kFailed},
      {"", "a", kFailed},
      {"null", "a", kFailed},
      {" \r\n\t null \r\n", "a", kFailed},
      {"   \r\n ", "a", kFailed},
      {"\"just a string\"", "", "just a string"},
      {"[10, \"x\"]", "[0]", "10"},
      {Gbk("{\"省份\":{\"名\":\"广东\"}}"), Gbk("省份.名"), Gbk("广东")},  // Chinese member names
      {"{\"a\":\"\xFF\xFF\"}", "a", "??"},  // invalid GBK arrives substituted
  };
  for (const auto& c : cases) {
    std::string reply = c.reply;
    EXPECT_EQ(ReadJsonField(reply, c.path), c.expected) << c.path << " of " << c.reply;
    EXPECT_EQ(reply, WithoutCrLf(c.reply));  // the caller's text lost its CR and LF, nothing else
    EXPECT_EQ(ReadThroughDocuments(c.reply, c.path), c.expected) << "documents: " << c.path;
  }
}

TEST(ReadJsonField, AgreesWithFullDocumentsOnAnyPath) {
  const char* paths[] = {
      "",
      "da",
      "[0]",
      "phoneList",
      "phoneList.length",
      "msg.length",
      "phoneList[0]['province']",
      "toJSONString",
      "toJSONString.length",
      "parseJSON.prototype",
      "constructor",
      "constructor.name",
      "hasOwnProperty('code')",
      "phoneList[0].phoneStatus.toFixed",
      "daX",
      "da.code",
      "code + 1",
      // A path with side effects: the fragments run in the same order on both roads, and the
      // fifth evaluation turns a number into a string.
      "da[(this.c = (this.c || 0) + 1) < 5 ? 'code' : 'msg']",
  };
  for (const char* path : paths) {
    std::string reply = kAnswer;
    EXPECT_EQ(ReadJsonField(reply, path), ReadThroughDocuments(kAnswer, path)) << path;
  }
}

TEST(ReadJsonField, BadRepliesFailOrReadCleanly) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string nested = "{\"a\":" + std::string(900, '[') + "7" + std::string(900, ']') + "}";
  struct Case {
    std::string reply;
    std::string path;
    std::string expected;
  } cases[] = {
      {"{\"a\":\"" + std::string(10 << 20, 'x') + "\",\"b\":7}", "b", "7"},
      {"{\"a\":\"" + std::string(10 << 20, 'x') + "\",\"b\":7", "b", kFailed},
      {deep, "a", kFailed},
      {"{\"a\":" + deep + "}", "a", kFailed},
      {nested, "a[0][0][0].length", "1"},
      {"\xFF\xFE\x81", "a", kFailed},
      {"\"\xA1\\\"", "", kFailed},  // a bad lead byte cannot swallow the escaping backslash
      {"{\"s\":\"\\u2400\\\\\\u2400\"}", "s", "\\\\\\"},
      {"\"while(1){}\"", "", "while(1){}"},  // a string literal is a string, never run
      {"\"\"", "", ""},
      {"(function(){while(1){}})()", "a", kFailed},
      {"while(1){}", "a", kFailed},
      {"{\"a\":1} // comment", "a", kFailed},
      {"{'a': 1}", "a", kFailed},
      {"{a: 1}", "a", kFailed},
      {"da = {\"phoneList\":[{\"province\":\"x\"}]}", "phoneList[0].province", kFailed},
      {"this.hacked = 1, {\"a\":1}", "a", kFailed},
  };
  for (const auto& c : cases) {
    std::string reply = c.reply;
    EXPECT_EQ(ReadJsonField(reply, c.path), c.expected) << c.reply.substr(0, 60);
  }
}

TEST(ReadJsonField, RepliesAreNeverRunAsScript) {
  const char* replies[] = {
      "hacked = 1",
      "(function(){ hacked = 1; return {} })()",
      "\"hacked = 1\"",
      "[hacked = 1]",
      "{\"a\": (hacked = 1)}",
  };
  for (const char* reply : replies) {
    JsonDocument doc;
    doc.Parse(reply);
    EXPECT_EQ(Peek(doc, "typeof hacked"), "undefined") << reply;
    std::string r = reply;
    ReadJsonField(r, "a");  // and it returns
  }
}

// JsonDocument: the path rules and every operation with its edge cases.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "text/documents.h"
#include "text/jsondocument.h"

using namespace pelmora;
using pelmora::testing::Gbk;
using pelmora::testing::Peek;
using text::JsonDocument;

TEST(JsonDocument, FreshDocumentAndPathRules) {
  JsonDocument doc;
  EXPECT_EQ(doc.TypeOf(""), text::kJsonObject);
  EXPECT_EQ(doc.ToJson(), "{}");

  struct Case {
    const char* path;
    const char* resolved;
  } cases[] = {
      {"", "da"},          {"da", "da"}, {"x", "da.x"}, {"[2]", "da[2]"}, {"a.b[0]", "da.a.b[0]"},
      {"data", "da.data"},  // begins with the letters of the name, still a member
      {"da.x", "da.da.x"},  // da.x is null here, so the path is taken as a member path
  };
  for (const auto& c : cases) {
    std::string p = c.path;
    doc.ResolvePath(p);
    EXPECT_EQ(p, c.resolved) << c.path;
  }
  // So SetValue on da.x fails while x adds the member; da.x then addresses it directly.
  EXPECT_FALSE(doc.SetValue("da.x", "1"));
  EXPECT_TRUE(doc.SetValue("x", "1"));
  std::string p = "da.x";
  EXPECT_TRUE(doc.ResolvePath(p));
  EXPECT_EQ(p, "da.x");
  EXPECT_TRUE(doc.SetValue("data", "v"));
  EXPECT_EQ(doc.ToJson(), "{\"x\":\"1\",\"data\":\"v\"}");

  ASSERT_TRUE(doc.Parse("{\"n\":null,\"o\":{},\"a\":[],\"s\":\"\",\"num\":0,\"b\":false}"));
  struct Type {
    const char* path;
    int type;
  } types[] = {
      {"n", text::kJsonNull},
      {"missing", text::kJsonNull},
      {"missing.deeper", text::kJsonOther},
      {"o", text::kJsonObject},
      {"a", text::kJsonArray},
      {"s", text::kJsonString},
      {"num", text::kJsonNumber},
      {"b", text::kJsonBoolean},
      {"toJSONString", text::kJsonOther},
      {"(", text::kJsonOther},
  };
  for (const auto& t : types) EXPECT_EQ(doc.TypeOf(t.path), t.type) << t.path;
}

TEST(JsonDocument, TextValuesRoundTrip) {
  const std::string values[] = {
      "plain",
      "",
      "a'b\"c\\d\r\ne\\\\f",
      "'\\'\"\\\"",
      Gbk("中文，带标点。"),
      "\x81\x5C\x81\x5C",  // double-byte characters whose second byte is a backslash
      "\\u4e2d",
  };
  for (const std::string& v : values) {
    JsonDocument doc;
    ASSERT_TRUE(doc.SetValue("v", v) || v.empty());
    EXPECT_EQ(doc.GetText("v"), v);
    EXPECT_EQ(doc.TypeOf("v"), text::kJsonString);
  }
  // Backslashes are kept as U+2400 and stand once, unescaped, in JSON output.
  JsonDocument doc;
  doc.SetValue("u", "\\u4e2d");
  EXPECT_EQ(Peek(doc, "String(da.u.charCodeAt(0))"), "9216");
  EXPECT_EQ(doc.ToJson(), "{\"u\":\"\\u4e2d\"}");
  EXPECT_EQ(doc.GetText("u", true), "\"\\u4e2d\"");
  doc.SetValue("q", "say \"hi\"\r\n");
  EXPECT_EQ(doc.GetJson("q"), "\"say \\\"hi\\\"\\r\\n\"");
}

TEST(JsonDocument, MalformedGbkInATextValueStaysInsideTheLiteral) {
  // 0xA1 0x5C is not a GBK character: the engine sees a replacement character and a real
  // backslash, which must be escaped like any other.
  const std::string values[] = {
      "\xA1\\'; hacked = 1; //",
      "\xA1\\",
      "\x81'; hacked = 1; //",
      "\xFF\r\n",
  };
  for (const std::string& v : values) {
    JsonDocument doc;
    doc.SetValue("v", v);
    EXPECT_EQ(Peek(doc, "typeof hacked"), "undefined") << v;
    EXPECT_EQ(doc.GetText("v"), platform::Utf8ToGbkBytes(platform::GbkToUtf8Bytes(v))) << v;
  }
}

TEST(JsonDocument, JsonValuesMergeOrAssign) {
  struct Case {
    const char* path;
    const char* value;
    const char* expected;  // GetJson of the path afterwards
  } cases[] = {
      {"o", "{\"s\":\"new\",\"in\":{\"b\":2},\"add\":[3]}",
       "{\"s\":\"new\",\"n\":1,\"in\":{\"a\":1,\"b\":2},\"keep\":true,\"nil\":null,\"add\":[3]}"},
      {"o", "{\"n\":2}",
       "{\"s\":\"old\",\"n\":2,\"in\":{\"a\":1},\"keep\":true,\"nil\":null}"},  // number
                                                                                // overwritten
      {"o", "{\"nil\":{\"a\":1}}",
       "{\"s\":\"old\",\"n\":1,\"in\":{\"a\":1},\"keep\":true,\"nil\":{\"a\":1}}"},
      {"arr", "[2, 3]", "[1,2,3]"},
      {"str", "{\"z\":1}", "\"x\""},            // a string stays as it is
      {"fresh", "{\"k\":[1]}", "{\"k\":[1]}"},  // nothing there: the value is assigned
      {"fresh", "1 + 2", "3"},
      {"blank", "", "{}"},  // an empty value is an empty object, present or not
      {"o", "", "{\"s\":\"old\",\"n\":1,\"in\":{\"a\":1},\"keep\":true,\"nil\":null}"},
      {"nil", "{\"a\":1}", "{\"a\":1}"},
  };
  for (const auto& c : cases) {
    JsonDocument doc;
    ASSERT_TRUE(
        doc.Parse("{\"o\":{\"s\":\"old\",\"n\":1,\"in\":{\"a\":1},\"keep\":true,\"nil\":null},"
                  "\"arr\":[1],\"str\":\"x\",\"nil\":null}"));
    doc.SetValue(c.path, c.value, true);
    EXPECT_EQ(doc.GetJson(c.path), c.expected) << c.path << " <- " << c.value;
  }
}

TEST(JsonDocument, ArraysAndMembers) {
  const char* source =
      "{\"a\":[\"x\",2,{\"k\":1},null],\"o\":{\"m\":1,\"n\":2,\"f\":[]},\"s\":\"str\"}";
  struct Count {
    const char* path;
    int items;
    std::vector<std::string> names;
  } counts[] = {
      {"a", 4, {}},   {"o", 0, {"m", "n", "f"}}, {"s", 0, {}}, {"none", 0, {}},
      {"o.f", 0, {}}, {"", 0, {"a", "o", "s"}},
  };
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(source));
  for (const auto& c : counts) {
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(doc.ItemCount(c.path), c.items) << c.path;
    EXPECT_EQ(doc.MemberNames(names, c.path), static_cast<int>(c.names.size())) << c.path;
    EXPECT_EQ(names, c.names) << c.path;
  }

  struct Item {
    int index;
    bool asJson;
    const char* expected;
  } items[] = {
      {0, false, "x"},
      {1, false, "2"},  // not a string: read through toString
      {2, false, "[object Object]"},
      {3, false, ""},
      {9, false, ""},
      {0, true, "\"x\""},
      {2, true, "{\"k\":1}"},
      {3, true, "null"},
      {9, true, ""},
  };
  for (const auto& i : items)
    EXPECT_EQ(doc.GetItemText(i.index, "a", i.asJson), i.expected) << i.index;

  struct Edit {
    const char* what;
    std::function<void(JsonDocument&)> edit;
    const char* path;
    const char* expected;
  } edits[] = {
      {"remove past the end", [](JsonDocument& d) { d.RemoveItem(7, "a"); }, "a",
       "[\"x\",2,{\"k\":1},null]"},
      {"remove first", [](JsonDocument& d) { d.RemoveItem(0, "a"); }, "a", "[2,{\"k\":1},null]"},
      {"append text", [](JsonDocument& d) { d.AppendItem("t", "a"); }, "a",
       "[\"x\",2,{\"k\":1},null,\"t\"]"},
      {"append JSON", [](JsonDocument& d) { d.AppendItem("{\"j\":1}", "a", true); }, "a[4]",
       "{\"j\":1}"},
      {"append to a string", [](JsonDocument& d) { d.AppendItem("new", "s"); }, "s", "[\"new\"]"},
      {"append to nothing", [](JsonDocument& d) { d.AppendItem("1", "fresh", true); }, "fresh",
       "[1]"},
      {"set item text", [](JsonDocument& d) { d.SetItem(1, "a", "two"); }, "a[1]", "\"two\""},
      {"set item JSON", [](JsonDocument& d) { d.SetItem(5, "a", "[5]", true); }, "a",
       "[\"x\",2,{\"k\":1},null,null,[5]]"},
      {"delete", [](JsonDocument& d) { d.Delete("o.m"); }, "o", "{\"n\":2,\"f\":[]}"},
      {"set number", [](JsonDocument& d) { d.SetNumber("v", 1.0 / 3); }, "v", "0.3333333333333"},
      {"set big number", [](JsonDocument& d) { d.SetNumber("v", 123456789012345.0); }, "v",
       "123456789012300"},
      {"set small number", [](JsonDocument& d) { d.SetNumber("v", -2.5e-7); }, "v", "-2.5e-7"},
      {"expression", [](JsonDocument& d) { d.SetExpression("v", "'[1,' + '2]'"); }, "v", "[1,2]"},
      {"reset", [](JsonDocument& d) { d.Reset(); }, "", "{}"},
  };
  for (const auto& e : edits) {
    JsonDocument d;
    ASSERT_TRUE(d.Parse(source));
    e.edit(d);
    EXPECT_EQ(d.GetJson(e.path), e.expected) << e.what;
  }
  EXPECT_DOUBLE_EQ(doc.GetNumber("o.n"), 2);
  EXPECT_EQ(doc.GetNumber("s"), 0);
  EXPECT_EQ(doc.GetNumber("missing.x"), 0);
}

TEST(JsonDocument, ItemCountTruncatesTowardZero) {
  // The library counts only arrays; a count from a replaced counter shows how any number is
  // taken: toward zero, clamped only where an int cannot hold it.
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  const struct {
    const char* count;
    int items;
  } cases[] = {
      {"-2.9", -2},
      {"-1", -1},
      {"-0.5", 0},
      {"2.9", 2},
      {"-2147483647.9", -2147483647},
      {"2147483646.9", 2147483646},
      {"2147483648", kMax},
      {"1e300", kMax},
      {"-2147483649", kMin},
      {"-1e300", kMin},
      {"NaN", 0},
  };
  for (const auto& c : cases) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse("{\"a\":[]}"));
    doc.Engine()->AddCode(std::string("get__count = function (v) { return ") + c.count + "; }");
    EXPECT_EQ(doc.ItemCount("a"), c.items) << c.count;
  }
}

TEST(JsonDocument, SubDocumentsHaveEnginesOfTheirOwn) {
  JsonDocument doc;
  ASSERT_TRUE(
      doc.Parse("{\"code\":\"while(1){}\",\"bad\":\"(\",\"o\":{\"k\":[1,\"\\u2400u4e2d\"]},\"n\":0."
                "5,\"l\":[{\"i\":1}]}"));
  struct Case {
    std::string path;
    int item;  // -1: GetDocument
    std::string json;
    int type;
  } cases[] = {
      {"code", -1, "\"while(1){}\"", text::kJsonString},  // the string's content is never run
      {"bad", -1, "\"(\"", text::kJsonString},
      // The placeholder crosses as a backslash, so the escape it starts takes effect.
      {"o", -1, "{\"k\":[1,\"" + Gbk("中") + "\"]}", text::kJsonObject},
      {"n", -1, "0.5", text::kJsonNumber},
      {"missing", -1, "null", text::kJsonNull},
      {"l", 0, "{\"i\":1}", text::kJsonObject},
      {"o.k", 0, "1", text::kJsonNumber},
      {"l", 3, "null", text::kJsonNull},
  };
  for (const auto& c : cases) {
    JsonDocument sub = c.item < 0 ? doc.GetDocument(c.path) : doc.GetItemDocument(c.item, c.path);
    EXPECT_EQ(sub.ToJson(), c.json) << c.path;
    EXPECT_EQ(sub.TypeOf(""), c.type) << c.path;
    EXPECT_NE(sub.Engine(), doc.Engine());
  }
  EXPECT_EQ(doc.GetDocument("code").GetText(""), "while(1){}");
  // Changing a sub-document leaves its source alone.
  JsonDocument sub = doc.GetDocument("o");
  sub.SetValue("k", "changed");
  EXPECT_EQ(doc.GetJson("o.k"), "[1,\"\\u4e2d\"]");
}

TEST(JsonDocument, CopiesShareOneValue) {
  JsonDocument doc;
  JsonDocument copy = doc;
  EXPECT_EQ(copy.Engine(), doc.Engine());
  copy.SetValue("shared", "yes");
  EXPECT_EQ(doc.GetText("shared"), "yes");
  JsonDocument assigned;
  assigned = doc;
  EXPECT_TRUE(assigned.Delete("shared"));
  EXPECT_EQ(copy.TypeOf("shared"), text::kJsonNull);
  // Parse gives the parsing document a fresh engine; the other copies keep the old value.
  copy.SetValue("kept", "old");
  ASSERT_TRUE(copy.Parse("{\"new\":1}"));
  EXPECT_NE(copy.Engine(), doc.Engine());
  EXPECT_EQ(doc.GetText("kept"), "old");
  EXPECT_EQ(copy.ToJson(), "{\"new\":1}");
  // A failed Parse leaves null behind.
  EXPECT_FALSE(copy.Parse("nope"));
  EXPECT_EQ(copy.ToJson(), "null");
  EXPECT_EQ(copy.TypeOf(""), text::kJsonNull);
}

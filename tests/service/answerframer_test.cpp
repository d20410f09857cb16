#include "service/answerframer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/messages.h"

using pelmora::service::AnswerFramer;
namespace words = pelmora::service::words;

namespace {

using Texts = std::vector<std::string>;

const std::string kSuccess(words::kRequestSucceeded);
const std::string kBusy = "\xCF\xB5\xCD\xB3\xB7\xB1\xC3\xA6";      // 系统繁忙
const std::string kNoPoints = "\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3";  // 点数不足
const std::string kRefusal = "{\"code\":3,\"msg\":\"" + kBusy + "\"}";

struct FramingCase {
  const char* name;
  Texts arrivals;
  bool close;  // the channel closes after the arrivals
  Texts answers;
  std::string held;
};

Texts FeedAll(AnswerFramer& framer, const Texts& arrivals, bool close) {
  Texts out;
  for (const std::string& a : arrivals)
    for (std::string& answer : framer.Feed(a)) out.push_back(std::move(answer));
  if (close)
    for (std::string& answer : framer.Flush()) out.push_back(std::move(answer));
  return out;
}

}  // namespace

TEST(AnswerFramer, ArrivalsBecomeAnswers) {
  const std::string ok(words::kLoginAccepted);
  const std::string broken = "{\"code\":0,\"msg\":\"" + kSuccess + "\",\"phoneList\":[{";
  const FramingCase cases[] = {
      {"one answer per arrival", {kRefusal}, false, {kRefusal}, ""},
      {"two answers in one arrival", {"{\"a\":1}[2]"}, false, {"{\"a\":1}", "[2]"}, ""},
      {"one answer in two arrivals", {"{\"a\":", "1}"}, false, {"{\"a\":1}"}, ""},
      {"an arrival ending inside an answer holds it", {"[1,[2]"}, false, {}, "[1,[2]"},
      {"split inside a string and inside a character",
       {"{\"m\":\"\xB5", "\x7D\"", "}"},
       false,
       {"{\"m\":\"\xB5\x7D\"}"},
       ""},
      {"second bytes that look like brackets and backslashes count as nothing",
       {"{\"m\":\"\x81\x5C\",\"n\":\x81\x7D,\"o\":[\xD5\x5D\xD5\x5B]}{\x90\x7B}"},
       false,
       {"{\"m\":\"\x81\x5C\",\"n\":\x81\x7D,\"o\":[\xD5\x5D\xD5\x5B]}", "{\x90\x7B}"},
       ""},
      {"brackets, quotes and escapes inside strings",
       {"{\"m\":\"\\\"}{\\\\\",\"n\":\"]\"}[\"\\\\\"]"},
       false,
       {"{\"m\":\"\\\"}{\\\\\",\"n\":\"]\"}", "[\"\\\\\"]"},
       ""},
      {"blanks after an answer belong to it",
       {"{\"a\":1}\r\n{\"b\":2} \t"},
       false,
       {"{\"a\":1}\r\n", "{\"b\":2} \t"},
       ""},
      {"blanks before an answer at the start of an arrival belong to it",
       {" \r\n{\"a\":1}"},
       false,
       {" \r\n{\"a\":1}"},
       ""},
      {"blanks alone are no answer", {"\r\n", "{\"a\":1}", " "}, false, {"{\"a\":1}"}, ""},
      {"text is one answer for the rest of its arrival",
       {"{\"a\":1}" + kNoPoints + "{\"b\":2}", kNoPoints},
       false,
       {"{\"a\":1}", kNoPoints + "{\"b\":2}", kNoPoints},
       ""},
      {"the equality words arrive exactly as sent",
       {ok, ok + "\r\n", " " + ok, ok + ok},
       false,
       {ok, ok + "\r\n", " " + ok, ok + ok},
       ""},
      {"text that starts with a closing bracket", {"]}", "}{"}, false, {"]}", "}{"}, ""},
      {"a NUL ends the arrival",
       {"{\"a\":1}" + std::string("\0{\"b\":2}", 8), std::string("\0{\"c\"", 5),
        "{\"d\":" + std::string("\0junk", 5), "4}"},
       false,
       {"{\"a\":1}", "{\"d\":4}"},
       ""},
      {"a held piece continues with text",
       {"{\"m\":\"", kBusy + "\"}"},
       false,
       {"{\"m\":\"" + kBusy + "\"}"},
       ""},
      {"blanks continue a held piece", {"{\"x\":", "\r\n", "1}"}, false, {"{\"x\":\r\n1}"}, ""},
      {"the rest of an answer that starts with a whole inner value still joins it",
       {"{\"phoneList\":[", "{\"province\":\"x\"}]}", "{\"a\":", "[1],[2]}"},
       false,
       {"{\"phoneList\":[{\"province\":\"x\"}]}", "{\"a\":[1],[2]}"},
       ""},
      {"an arrival of whole answers does not continue the held piece",
       {broken, kRefusal},
       false,
       {broken, kRefusal},
       ""},
      {"nor does one of several whole answers with blanks",
       {"{\"x\":", " {\"a\":1} [2]\r\n"},
       false,
       {"{\"x\":", " {\"a\":1} ", "[2]\r\n"},
       ""},
      {"an arrival of whole answers and text continues the held piece",
       {"{\"x\":", "{\"a\":1}" + kNoPoints},
       false,
       {},
       "{\"x\":{\"a\":1}" + kNoPoints},
      {"an arrival that completes the held piece, then more",
       {"[", "1] " + kRefusal + "[", "]"},
       false,
       {"[1] ", kRefusal, "[]"},
       ""},
      {"the close gives out the held piece",
       {"{\"m\":\"" + kSuccess + "\",\"p\":["},
       true,
       {"{\"m\":\"" + kSuccess + "\",\"p\":["},
       ""},
      {"the close with nothing held gives nothing", {kRefusal}, true, {kRefusal}, ""},
      {"an answer split before its blanks", {"{\"a\":1}", "\r\n"}, false, {"{\"a\":1}"}, ""},
  };
  for (const FramingCase& c : cases) {
    AnswerFramer framer;
    EXPECT_EQ(FeedAll(framer, c.arrivals, c.close), c.answers) << c.name;
    EXPECT_EQ(framer.Held(), c.held) << c.name;
  }
}

TEST(AnswerFramer, HeldPieceIsBounded) {
  const std::size_t max = AnswerFramer::kMaxHeld;
  struct BoundCase {
    const char* name;
    Texts arrivals;
    Texts answers;
    std::string held;
  };
  const std::string open = "{\"m\":\"";
  const std::string upToMax = open + std::string(max - open.size(), 'a');
  const std::string overMax = "[" + std::string(max, '1');
  const std::string longAnswer = "[\"" + std::string(3 * max, 'b') + "\"]";
  const BoundCase cases[] = {
      {"a piece of exactly the bound stays held", {open, upToMax.substr(open.size())}, {}, upToMax},
      {"one byte more and the whole piece is one answer",
       {open, upToMax.substr(open.size()), "a"},
       {upToMax + "a"},
       ""},
      {"a single arrival over the bound is one answer at once", {overMax}, {overMax}, ""},
      {"after the bound, framing starts afresh",
       {overMax, "1]", "[2]"},
       {overMax, "1]", "[2]"},
       ""},
      {"a long answer that ends in its arrival is one answer",
       {longAnswer + "[1]"},
       {longAnswer, "[1]"},
       ""},
      {"a piece held at the bound that then ends is one answer",
       {longAnswer.substr(0, max), longAnswer.substr(max)},
       {longAnswer},
       ""},
  };
  for (const BoundCase& c : cases) {
    AnswerFramer framer;
    EXPECT_EQ(FeedAll(framer, c.arrivals, false), c.answers) << c.name;
    EXPECT_EQ(framer.Held(), c.held) << c.name;
    EXPECT_LE(framer.Held().size(), max) << c.name;
  }
}

/*
 * Exercises AnswerFramer with hand-picked arrivals, checking the answers that Feed and Flush
 * return, in order, and the piece the framer still holds afterwards. Each table row runs on a
 * fresh framer through FeedAll. The first test covers GBK second bytes that look like JSON syntax,
 * blanks, refusal texts, NULs, answers the service cut short, and the close. The second test
 * checks that the held piece never grows past kMaxHeld and what the framer gives out once a piece
 * would pass it.
 */
#include "service/answerframer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/messages.h"

using pelmora::service::AnswerFramer;
namespace words = pelmora::service::words;

namespace {

using Texts = std::vector<std::string>;

// Built from the messages header's constant, so the answers that embed it carry whatever bytes the
// service module itself uses.
const std::string kSuccess(words::kRequestSucceeded);
const std::string kBusy = "\xCF\xB5\xCD\xB3\xB7\xB1\xC3\xA6";      // 系统繁忙
const std::string kNoPoints = "\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3";  // 点数不足
// A whole JSON answer with two-byte characters in its msg string; it serves both as a plain
// one-arrival answer and as the refusal that follows an answer cut short.
const std::string kRefusal = "{\"code\":3,\"msg\":\"" + kBusy + "\"}";

// The bytes of a string literal, NULs included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the NUL the compiler appends to the literal, so N - 1 keeps every embedded NUL but
  // drops that last one. A std::string built from a plain const char* would stop at the first NUL;
  // Bytes("3\0") gives two bytes, '3' and a NUL.
  return std::string(literal, N - 1);
}

// One row: the arrivals to feed in order, whether the channel closes after them, every answer
// expected across all Feed and Flush calls in order, and the piece expected to be held at the end.
struct FramingCase {
  const char* name;
  Texts arrivals;
  bool close;  // the channel closes after the arrivals
  Texts answers;
  std::string held;
};

// Answers are moved out of each Feed result in arrival order, and out of Flush only when close is
// set. A case without close therefore leaves any held piece in the framer for HeldPiece to check.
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
  // An answer cut short just after an opening brace inside an array. The case that sends kRefusal
  // next expects the refusal to come out on its own, not to complete this piece.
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
      {"second bytes that look like brackets, backslashes and quotes count as nothing",
       {"{\"m\":\"\x81\x5C\",\"n\":\"\x81\x7D\x81\x22\",\"o\":[\"\xD5\x5D\xD5\x5B\"]}["
        "\"\x90\x7B\"]"},
       false,
       {"{\"m\":\"\x81\x5C\",\"n\":\"\x81\x7D\x81\x22\",\"o\":[\"\xD5\x5D\xD5\x5B\"]}",
        "[\"\x90\x7B\"]"},
       ""},
      {"a two-byte character outside a string breaks its answer",
       {"{\"n\":\x81\x7D}[1]", "[\xD5\x5D]"},
       false,
       {"{\"n\":\x81\x7D}", "[1]", "[\xD5\x5D]"},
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
      {"text ends before the whole answers that end its arrival",
       {"{\"a\":1}" + kNoPoints + "{\"b\":2} [3]\r\n", kNoPoints + " {\"c\":3}"},
       false,
       {"{\"a\":1}", kNoPoints, "{\"b\":2} ", "[3]\r\n", kNoPoints + " ", "{\"c\":3}"},
       ""},
      {"text runs to the end of its arrival when what follows is not whole answers",
       {kNoPoints + "{\"b\":2}x", "error {x} [1", "] ]}", kNoPoints + "\x81{\"b\":2}"},
       false,
       {kNoPoints + "{\"b\":2}x", "error {x} [1", "] ]}", kNoPoints + "\x81{\"b\":2}"},
       ""},
      {"the equality words arrive exactly as sent",
       {ok, ok + "\r\n", " " + ok, ok + ok},
       false,
       {ok, ok + "\r\n", " " + ok, ok + ok},
       ""},
      {"text that starts with a closing bracket", {"]}", "}{"}, false, {"]}", "}{"}, ""},
      {"a NUL ends an answer; framing goes on at the next answer",
       {Bytes("{\"a\":1}\0{\"b\":2}\0"), Bytes("\0\0{\"c\":3}\0 \r\n\0[4]")},
       false,
       {"{\"a\":1}", "{\"b\":2}", "{\"c\":3}", "[4]"},
       ""},
      {"a NUL ends a piece that would be held, and a text",
       {Bytes("{\"a\":\0{\"b\":2}"), "{\"c\":", Bytes("3\0"), "4}", kNoPoints + Bytes("\0[5]")},
       false,
       {"{\"a\":", "{\"b\":2}", "{\"c\":3", "4}", kNoPoints, "[5]"},
       ""},
      {"other bytes after a NUL are dropped to the end of the arrival",
       {Bytes("{\"a\":1}\0junk{\"b\":2}"), Bytes("\0"), "[3]", Bytes(" \0 x[4]"),
        Bytes("[5]\0{x}[6]"), Bytes("[7]\0[8,\x81]\0[9]")},
       false,
       {"{\"a\":1}", "[3]", "[5]", "[7]"},
       ""},
      {"after a NUL, framing goes on at a JSON answer, whole or not",
       {Bytes("[1]\0{\"b\":2}x"), Bytes("[3]\0[4,"), "5]", Bytes("[6]\0[7,\0[8]")},
       false,
       {"[1]", "{\"b\":2}", "x", "[3]", "[4,5]", "[6]", "[7,", "[8]"},
       ""},
      {"a held piece continues with text",
       {"{\"m\":\"", kBusy + "\"}"},
       false,
       {"{\"m\":\"" + kBusy + "\"}"},
       ""},
      {"blanks continue a held piece", {"{\"x\":", "\r\n", "1}"}, false, {"{\"x\":\r\n1}"}, ""},
      {"the rest of an answer that starts with a whole inner value still joins it",
       {"{\"phoneList\":[", "{\"province\":\"x\"}]}", "{\"a\":", "[1],\"b\":[2]}"},
       false,
       {"{\"phoneList\":[{\"province\":\"x\"}]}", "{\"a\":[1],\"b\":[2]}"},
       ""},
      {"an answer in three pieces whose middle piece is a whole value",
       {"{\"code\":0,\"msg\":\"" + kSuccess + "\",\"phoneList\":[",
        "{\"province\":\"" + kBusy + "\",\"phoneStatus\":1}", "]}", "[", "[1]", ",", "[2]", "]"},
       false,
       {"{\"code\":0,\"msg\":\"" + kSuccess + "\",\"phoneList\":[{\"province\":\"" + kBusy +
            "\",\"phoneStatus\":1}]}",
        "[[1],[2]]"},
       ""},
      {"pieces split inside escapes, numbers and literals",
       {"{\"a\":\"\\", "u00", "e9\\", "n\",\"b\":-1", ".5e", "+3,\"c\":tr", "ue,\"d\":nu", "ll}"},
       false,
       {"{\"a\":\"\\u00e9\\n\",\"b\":-1.5e+3,\"c\":true,\"d\":null}"},
       ""},
      {"line ends count as nothing, inside strings, numbers, literals and escapes too",
       {"{\"line\":\"a\r", "\nb\\\r\nn\\u0\r\n0e9\",\"n\":1\r\n2.\n5,\"t\":tr\r\nue}[1]", "[\"\x81",
        "\r\"]"},
       false,
       {"{\"line\":\"a\r\nb\\\r\nn\\u0\r\n0e9\",\"n\":1\r\n2.\n5,\"t\":tr\r\nue}", "[1]",
        "[\"\x81\r\"]"},
       ""},
      {"an answer cut short does not swallow the answers after it",
       {"{\"code\":0,\"phoneList\":[{\"mobile\":\"138", "{\"code\":3,", "\"msg\":\"x\"}", "{",
        "\"code\":4}"},
       false,
       {"{\"code\":0,\"phoneList\":[{\"mobile\":\"138", "{\"code\":3,\"msg\":\"x\"}",
        "{\"code\":4}"},
       ""},
      {"nor when the answers after it could be its inner values",
       {"{\"code\":0,\"phoneList\":[", "{\"code\":3,", "\"msg\":\"x\"}", "{\"code\":4", "}",
        "{\"code\":5}"},
       false,
       {"{\"code\":0,\"phoneList\":[", "{\"code\":3,\"msg\":\"x\"}", "{\"code\":4}",
        "{\"code\":5}"},
       ""},
      {"an answer cut short after a colon gives way to a text; the answer it took in comes out",
       {"{\"code\":0,\"phoneList\":", kRefusal, kNoPoints},
       false,
       {"{\"code\":0,\"phoneList\":", kRefusal, kNoPoints},
       ""},
      {"cut short after an array's bracket, then a NUL",
       {"{\"code\":0,\"phoneList\":[", kRefusal, Bytes("\0")},
       false,
       {"{\"code\":0,\"phoneList\":[", kRefusal},
       ""},
      {"cut short after an array's comma, then the close",
       {"{\"phoneList\":[{\"a\":1},", kRefusal},
       true,
       {"{\"phoneList\":[{\"a\":1},", kRefusal},
       ""},
      {"the answer taken in arrives in pieces, a text behind its last one",
       {"{\"p\":", "{\"code\":3,", "\"msg\":\"x\"}\r\n" + kNoPoints},
       false,
       {"{\"p\":", "{\"code\":3,\"msg\":\"x\"}\r\n", kNoPoints},
       ""},
      {"a NUL behind the answer taken in, in its arrival, and a JSON answer after it",
       {"[1,", Bytes("{\"a\":1} \0[2]")},
       false,
       {"[1,", "{\"a\":1} ", "[2]"},
       ""},
      {"an answer cut short that ends in blanks, then whole answers in two arrivals, then text",
       {"{\"p\": ", "[1]", "\r\n", "x"},
       false,
       {"{\"p\": ", "[1]\r\n", "x"},
       ""},
      {"an answer cut short in pieces that start with brackets, then one it took in, then text",
       {"{\"a\":", "[", "[", "[", kRefusal, kNoPoints},
       false,
       {"{\"a\":[[[", kRefusal, kNoPoints},
       ""},
      {"a broken answer ends before the whole answers after it",
       {"{\"a\":1,x}{\"b\":2}", "{\"a\":1{\"b\":2}", "[1 2][3]"},
       false,
       {"{\"a\":1,x}", "{\"b\":2}", "{\"a\":1", "{\"b\":2}", "[1 2]", "[3]"},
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
      {"an arrival that cannot continue the held piece is read afresh",
       {"{\"x\":", "{\"a\":1}" + kNoPoints, "{\"y\":", "1,", "2}"},
       false,
       {"{\"x\":", "{\"a\":1}", kNoPoints, "{\"y\":1,", "2}"},
       ""},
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
  // A fresh framer per case keeps a piece held by one case from joining the next. Each failure is
  // tagged with the case's name.
  for (const FramingCase& c : cases) {
    AnswerFramer framer;
    EXPECT_EQ(FeedAll(framer, c.arrivals, c.close), c.answers) << c.name;
    // Every row expects an empty piece. With close, Flush must have emptied the framer. Without
    // close, the arrivals themselves must leave nothing pending.
    EXPECT_EQ(framer.HeldPiece(), c.held) << c.name;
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
  // open is six bytes, so upToMax is exactly max bytes and still inside an open string; this needs
  // max of at least six. overMax is max + 1 bytes of an array that never closes, and longAnswer is
  // a whole answer of 3 * max + 4 bytes.
  const std::string upToMax = open + std::string(max - open.size(), 'a');
  const std::string overMax = "[" + std::string(max, '1');
  const std::string longAnswer = "[\"" + std::string(3 * max, 'b') + "\"]";
  // One byte past the bound, the framer gives out the unfinished piece as an answer rather than
  // holding more. The "1]" that follows is then read afresh and comes out on its own. In the last
  // row the first arrival is exactly max bytes and stays held until the second completes it.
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
  // No close here, so the piece left after the arrivals is compared directly. The size check holds
  // every row to the bound, independent of the expected held text.
  for (const BoundCase& c : cases) {
    AnswerFramer framer;
    EXPECT_EQ(FeedAll(framer, c.arrivals, false), c.answers) << c.name;
    EXPECT_EQ(framer.HeldPiece(), c.held) << c.name;
    EXPECT_LE(framer.HeldPiece().size(), max) << c.name;
  }
}

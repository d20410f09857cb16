// Random answer streams cut into random arrivals: the framer gives back exactly the answers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "service/answerframer.h"

using pelmora::service::AnswerFramer;

namespace {

enum class Kind { kJson, kText, kCutShort, kRefusal };

// One answer as the service sends it, and where the stream may be cut inside it.
struct Answer {
  std::string bytes;
  std::vector<bool> cuttable;  // cuttable[i]: an arrival may end before byte i (0 < i < size)
  std::vector<std::size_t> valueStarts;  // just after each ":", and each "[" or "," of an array
  Kind kind = Kind::kJson;
};

class StreamMaker {
 public:
  explicit StreamMaker(unsigned seed) : rng_(seed) {}

  // A JSON answer (cut anywhere but among its trailing blanks), or a text refusal (never cut).
  Answer Make() {
    Answer a;
    out_ = &a;
    if (Chance(4)) {
      a.kind = Kind::kText;
      Text();
    } else if (Chance(3)) {
      a.kind = Kind::kRefusal;
      Refusal();
    } else {
      Value(0);
      if (Chance(3)) Put(Pick(0, 1) ? "\r\n" : " \t ", false);  // never cut among these
    }
    a.cuttable[0] = false;
    return a;
  }

  // An answer that the service cut short: the start of a JSON answer, often just where a value
  // may start. Never cut before a blank or an opening bracket: such a piece could as well be the
  // start of the next answer.
  Answer MakeCutShort() {
    Answer whole;
    out_ = &whole;
    Value(0);
    Answer a;
    a.kind = Kind::kCutShort;
    auto length = static_cast<std::size_t>(Pick(1, static_cast<int>(whole.bytes.size()) - 1));
    const std::vector<std::size_t>& starts = whole.valueStarts;
    if (!starts.empty() && Chance(2)) length = starts[Pick(0, static_cast<int>(starts.size()) - 1)];
    for (std::size_t i = 0; i < length; ++i) {
      const char c = whole.bytes[i];
      const bool risky = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '{' || c == '[';
      a.bytes.push_back(c);
      a.cuttable.push_back(i > 0 && whole.cuttable[i] && !risky);
    }
    return a;
  }

  // The answer the service gives when it refuses: {"code":N,"msg":"..."}.
  Answer MakeRefusal() {
    Answer a;
    out_ = &a;
    a.kind = Kind::kRefusal;
    Refusal();
    a.cuttable[0] = false;
    return a;
  }

  // A text refusal that does not start with a closing bracket, which could close an answer cut
  // short in front of it.
  Answer MakeText() {
    Answer a;
    do a = Make();
    while (a.kind != Kind::kText || a.bytes[0] == '}' || a.bytes[0] == ']');
    return a;
  }

  bool Chance(int oneIn) { return Pick(0, oneIn - 1) == 0; }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  void Put(const std::string& bytes, bool cuttable) {
    for (char c : bytes) {
      out_->cuttable.push_back(cuttable);
      out_->bytes.push_back(c);
    }
  }

  // A GBK character; often one whose second byte is a bracket, a backslash or a quote.
  std::string Character() {
    static const char kTricky[] = {'[', '\\', ']', '{', '}', '"'};
    std::string c(1, static_cast<char>(Pick(0x81, 0xFE)));
    if (Chance(2)) {
      c.push_back(kTricky[Pick(0, 5)]);
    } else {
      c.push_back(static_cast<char>(Pick(0x40, 0xFE)));
    }
    return c;
  }

  void String() {
    static const char* const kPieces[] = {"[",    "]",       "{",  "}",       "\\\"", "\\\\",
                                          "\\n",  "a",       "1",  ",",       ":",    "\\/",
                                          "\r\n", "\\u00e9", "\t", "\\uD83D", " ",    "\\b"};
    constexpr int kCount = sizeof(kPieces) / sizeof(kPieces[0]);
    Put("\"", true);
    for (int n = Pick(0, 6); n > 0; --n) {
      if (Chance(2)) {
        Put(Character(), true);
      } else {
        Put(kPieces[Pick(0, kCount - 1)], true);
      }
    }
    Put("\"", true);
  }

  void Number() {
    std::string n = Chance(3) ? "-" : "";
    n += Chance(4) ? "0" : std::to_string(Pick(1, 99999));
    if (Chance(3)) n += "." + std::to_string(Pick(0, 999));
    if (Chance(4)) n += std::string(Chance(2) ? "e" : "E") + (Chance(2) ? "+" : "-") + "12";
    // Line ends count as nothing, even inside a number.
    if (n.size() > 1 && Chance(8))
      n.insert(static_cast<std::size_t>(Pick(1, static_cast<int>(n.size()) - 1)), "\r\n");
    Put(n, true);
  }

  void Blanks() {
    if (Chance(4)) Put(Chance(2) ? " " : "\r\n ", true);
  }

  void Value(int depth) {
    // An answer is an object or an array; inside it, any value.
    const int kind = depth == 0 ? Pick(0, 1) : depth > 3 ? Pick(2, 4) : Pick(0, 4);
    if (kind == 0) {
      Put("{", true);
      for (int n = Pick(0, 3); n > 0; --n) {
        Blanks();
        String();
        Blanks();
        Put(":", true);
        out_->valueStarts.push_back(out_->bytes.size());
        Blanks();
        Value(depth + 1);
        Blanks();
        if (n > 1) Put(",", true);
      }
      Put("}", true);
    } else if (kind == 1) {
      Put("[", true);
      out_->valueStarts.push_back(out_->bytes.size());
      for (int n = Pick(0, 3); n > 0; --n) {
        Value(depth + 1);
        if (n > 1) {
          Put(",", true);
          out_->valueStarts.push_back(out_->bytes.size());
          if (Chance(2)) Put(" ", true);
        }
      }
      Put("]", true);
    } else if (kind == 2) {
      String();
    } else if (kind == 3) {
      Number();
    } else {
      static const char* const kLiterals[] = {"true", "false", "null"};
      Put(kLiterals[Pick(0, 2)], true);
    }
  }

  void Refusal() {
    Put("{\"code\":" + std::to_string(Pick(1, 9)) + ",\"msg\":", true);
    String();
    Put("}", true);
  }

  // A refusal or error text: does not start with a blank or an opening bracket, holds no NUL,
  // no "{" or "[" from which whole JSON answers could be read, and is never cut.
  void Text() {
    static const char* const kStarts[] = {"\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3", "error ", "}", "]"};
    Put(kStarts[Pick(0, 3)], false);
    for (int n = Pick(0, 5); n > 0; --n) Put(Chance(2) ? Character() : "{]x\\\" ", false);
  }

  std::mt19937 rng_;
  Answer* out_ = nullptr;
};

// A stream of answers: JSON answers, text refusals, and answers cut short by the service, each
// followed by a refusal and then a JSON answer, a text or the end of the stream (the close). An
// answer cut short just where a value may start holds the refusal as its inner value until what
// follows shows the cut; with nothing after it, no framing could tell.
std::vector<Answer> MakeStream(StreamMaker& maker, int count) {
  std::vector<Answer> answers;
  while (static_cast<int>(answers.size()) < count) {
    if (maker.Chance(6)) {
      answers.push_back(maker.MakeCutShort());
      answers.push_back(maker.MakeRefusal());
      if (maker.Chance(4)) break;  // the close
      if (maker.Chance(3)) {
        answers.push_back(maker.MakeText());
        continue;
      }
      Answer next;
      do next = maker.Make();
      while (next.kind == Kind::kText);
      answers.push_back(next);
    } else {
      answers.push_back(maker.Make());
    }
  }
  return answers;
}

}  // namespace

// Arrivals are cut inside answers where allowed and between answers at random. A text ends its
// arrival, or is followed in it by whole JSON answers only (then the arrival ends after one of
// them); an answer cut short ends its arrival. With NULs, answers are followed by a NUL (at times
// more, with blanks), every answer or some at random, as by a service that ends its messages so,
// and a text starts its arrival. The channel closes after the last arrival.
TEST(AnswerFramer, RandomStreamsCutAndMergedAtRandomGiveBackEveryAnswer) {
  enum class Nuls { kNone, kEvery, kSome };
  for (const Nuls nuls : {Nuls::kNone, Nuls::kEvery, Nuls::kSome}) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
      StreamMaker maker(seed);
      std::mt19937 cuts(seed * 7919);
      for (int round = 0; round < 400; ++round) {
        const std::vector<Answer> answers =
            MakeStream(maker, std::uniform_int_distribution<int>(1, 24)(cuts));
        const auto where = [&] {
          return ::testing::Message()
                 << "NULs " << static_cast<int>(nuls) << ", seed " << seed << ", round " << round;
        };

        std::vector<std::string> arrivals(1);
        bool afterText = false;  // the arrival so far ends with a text and whole JSON answers
        for (const Answer& a : answers) {
          const bool whole = a.kind == Kind::kJson || a.kind == Kind::kRefusal;
          const bool text = a.kind == Kind::kText;
          if ((afterText && !whole) || (nuls != Nuls::kNone && text)) arrivals.emplace_back();
          if (arrivals.back().empty()) afterText = false;
          for (std::size_t i = 0; i < a.bytes.size(); ++i) {
            if (!afterText && a.cuttable[i] && cuts() % 5 == 0) arrivals.emplace_back();
            arrivals.back().push_back(a.bytes[i]);
          }
          if (nuls == Nuls::kEvery || (nuls == Nuls::kSome && cuts() % 3 == 0)) {
            if (cuts() % 4 == 0) arrivals.emplace_back();
            arrivals.back() +=
                cuts() % 3 == 0 ? std::string("\0\0 \r\n\0", 6) : std::string(1, '\0');
          }
          if (text) {
            afterText = nuls == Nuls::kNone && cuts() % 2 == 0;
            if (!afterText) arrivals.emplace_back();
          } else if (a.kind == Kind::kCutShort) {
            afterText = false;
            arrivals.emplace_back();
          } else if (cuts() % 2 == 0) {
            afterText = false;
            arrivals.emplace_back();
          }
        }

        AnswerFramer framer;
        std::vector<std::string> got;
        for (const std::string& arrival : arrivals) {
          for (std::string& answer : framer.Feed(arrival)) got.push_back(std::move(answer));
          ASSERT_LE(framer.HeldPiece().size(), AnswerFramer::kMaxHeld);
        }
        // Only an answer cut short and the refusal it took in stay held till the close.
        if (answers.back().kind != Kind::kRefusal || answers.size() < 2 ||
            answers[answers.size() - 2].kind != Kind::kCutShort) {
          ASSERT_EQ(framer.HeldPiece(), "") << where();
        }
        for (std::string& answer : framer.Flush()) got.push_back(std::move(answer));
        std::vector<std::string> expected;
        for (const Answer& a : answers) expected.push_back(a.bytes);
        ASSERT_EQ(got, expected) << where();
        ASSERT_EQ(framer.HeldPiece(), "") << where();
      }
    }
  }
}

// Random answer streams cut into random arrivals: the framer gives back exactly the answers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "service/answerframer.h"

using pelmora::service::AnswerFramer;

namespace {

// One answer as the service sends it, and where the stream may be cut inside it: a cut never
// leaves the rest of an answer starting with a blank or an opening bracket (such a rest could be
// read as fresh answers), nor falls among the blanks that end an answer.
struct Answer {
  std::string bytes;
  std::vector<bool> cuttable;  // cuttable[i]: an arrival may end before byte i (0 < i < size)
  bool json = true;
};

class StreamMaker {
 public:
  explicit StreamMaker(unsigned seed) : rng_(seed) {}

  Answer Make() {
    Answer a;
    out_ = &a;
    if (Chance(4)) {
      a.json = false;
      Text();
    } else if (Chance(3)) {
      Put("{\"code\":" + std::to_string(Pick(1, 9)) + ",\"msg\":", true);
      String();
      Put("}", true);
    } else {
      Value(0);
      if (Chance(3)) Put(Pick(0, 1) ? "\r\n" : " \t ", false);  // never cut among these
    }
    a.cuttable[0] = false;
    return a;
  }

 private:
  bool Chance(int oneIn) { return Pick(0, oneIn - 1) == 0; }
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Appends bytes; marks each position before them cuttable or not, and never before a blank
  // or an opening bracket.
  void Put(const std::string& bytes, bool cuttable) {
    for (char c : bytes) {
      const bool risky = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '{' || c == '[';
      out_->cuttable.push_back(cuttable && !risky);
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
    static const char* const kPieces[] = {"[", "]", "{", "}", "\\\"", "\\\\", "\\n", "a", "1", ","};
    Put("\"", true);
    for (int n = Pick(0, 6); n > 0; --n) {
      if (Chance(2)) {
        Put(Character(), true);
      } else {
        Put(kPieces[Pick(0, 9)], true);
      }
    }
    Put("\"", true);
  }

  void Value(int depth) {
    // An answer is an object or an array; inside it, any value.
    const int kind = depth == 0 ? Pick(0, 1) : depth > 3 ? Pick(2, 4) : Pick(0, 4);
    if (kind == 0) {
      Put("{", true);
      for (int n = Pick(0, 3); n > 0; --n) {
        String();
        Put(":", true);
        Value(depth + 1);
        if (n > 1) Put(",", true);
      }
      Put("}", true);
    } else if (kind == 1) {
      Put("[", true);
      for (int n = Pick(0, 3); n > 0; --n) {
        Value(depth + 1);
        if (n > 1) Put(Chance(2) ? ", " : ",", true);
      }
      Put("]", true);
    } else if (kind == 2) {
      String();
    } else if (kind == 3) {
      Put(std::to_string(Pick(0, 99999)), true);
    } else {
      Put(Character(), true);  // a bare character, as garbage in a broken answer
    }
  }

  // A refusal or error text: does not start with a blank or an opening bracket, holds no NUL,
  // and is never cut.
  void Text() {
    static const char* const kStarts[] = {"\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3", "error ", "}", "]"};
    Put(kStarts[Pick(0, 3)], false);
    for (int n = Pick(0, 5); n > 0; --n) Put(Chance(2) ? Character() : "{]x\\\" ", false);
  }

  std::mt19937 rng_;
  Answer* out_ = nullptr;
};

}  // namespace

TEST(AnswerFramer, RandomStreamsCutAndMergedAtRandomGiveBackEveryAnswer) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    StreamMaker maker(seed);
    std::mt19937 cuts(seed * 7919);
    for (int round = 0; round < 400; ++round) {
      std::vector<Answer> answers(std::uniform_int_distribution<int>(1, 24)(cuts));
      for (Answer& a : answers) a = maker.Make();

      // The stream, cut into arrivals: inside answers where allowed, between answers at random,
      // and always after a text, which takes the rest of its arrival.
      std::vector<std::string> arrivals(1);
      for (const Answer& a : answers) {
        for (std::size_t i = 0; i < a.bytes.size(); ++i) {
          if (a.cuttable[i] && cuts() % 5 == 0) arrivals.emplace_back();
          arrivals.back().push_back(a.bytes[i]);
        }
        if (!a.json || cuts() % 2 == 0) arrivals.emplace_back();
      }

      AnswerFramer framer;
      std::vector<std::string> got;
      for (const std::string& arrival : arrivals) {
        for (std::string& answer : framer.Feed(arrival)) got.push_back(std::move(answer));
        ASSERT_LE(framer.Held().size(), AnswerFramer::kMaxHeld);
      }
      std::vector<std::string> expected;
      for (const Answer& a : answers) expected.push_back(a.bytes);
      ASSERT_EQ(got, expected) << "seed " << seed << ", round " << round;
      ASSERT_EQ(framer.Held(), "") << "seed " << seed << ", round " << round;
    }
  }
}

#pragma once
// Turns the data arrivals of the command channel into answers. TCP may deliver two answers in
// one arrival or one answer in several; the service sends no framing, so the answers are found
// in the bytes themselves.
//
// Each arrival is first cut at its first NUL (the bytes from the NUL on are dropped). Then, from
// the start of the arrival, or from where the previous answer in it ended:
// - A JSON answer is optional blanks (space, tab, CR, LF) followed by "{" or "[". It ends with
//   the byte at which its brackets ("{" "[" against "}" "]") balance, counted outside JSON
//   strings; inside a string a backslash escapes the next character. The scan steps over GBK
//   double-byte characters: a byte from 0x80 up takes the next byte with it, so a second byte
//   that happens to be 0x5B "[", 0x5C "\", 0x5D "]", 0x7B "{" or 0x7D "}" counts as nothing.
//   Blanks that follow the closing bracket, up to the next other byte or the end of the
//   arrival, belong to the answer they follow.
// - Anything else (text whose first byte that is not a blank is not "{" or "[") is one answer
//   up to the end of its arrival, as it arrived.
// - Blanks alone up to the end of an arrival, with nothing before them in the arrival and
//   nothing held, are no answer: they are dropped.
// - An arrival that ends inside a JSON answer leaves that piece held, to be joined with what
//   follows.
//
// With a piece held, the next arrival continues it unless that arrival stands alone: it starts
// a JSON answer and, read on its own from its first byte, splits wholly into complete JSON
// answers (each with its trailing blanks), leaving nothing held and no other text. An arrival
// that stands alone cannot be the rest of the held piece; the held piece then counts as one
// answer on its own, followed by the answers of the arrival. Otherwise the arrival's bytes
// continue the held piece, and what follows its end (if it ends in this arrival) is read as
// above. So the rest of an answer, which always starts inside the answer ("...}]}" or a string's
// tail), joins it, while a fresh answer after a broken one (an answer cut short by the service)
// is not swallowed.
//
// The held piece is bounded: when an arrival leaves more than kMaxHeld bytes held, the whole
// piece counts as one answer on its own and nothing stays held. When the channel closes,
// Flush() gives out the held piece as one answer on its own.
//
// Every byte of an arrival before its first NUL ends up, in order, in exactly one answer or in
// the held piece, except blanks dropped by the rule above. Answers are never empty. An arrival
// that holds one whole non-JSON text and nothing is held gives exactly that text: the login and
// registration words reach their equality tests as they did before framing.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::service {

class AnswerFramer {
 public:
  // The most bytes held between arrivals.
  static constexpr std::size_t kMaxHeld = std::size_t{64} * 1024;

  // One data arrival in, every answer it completes out, in order.
  std::vector<std::string> Feed(std::string_view arrival);
  // The held piece as one answer (none when nothing is held); nothing is held afterwards.
  std::vector<std::string> Flush();

  // The bytes of the answer begun and not yet ended.
  const std::string& Held() const { return held_; }

  // Where a scan through JSON bytes stands after some bytes.
  struct ScanState {
    std::size_t depth = 0;    // open brackets not yet closed
    bool inString = false;    // inside a JSON string
    bool escaped = false;     // the next character is escaped (inside a string)
    bool secondByte = false;  // the next byte is the second byte of a two-byte character
  };

 private:
  // Frames `bytes` from a fresh start into `out`; returns true when it leaves nothing held and
  // every answer it gave out is a JSON answer. With `commit` false, nothing is kept.
  bool FrameFresh(std::string_view bytes, std::vector<std::string>& out, bool commit);

  std::string held_;
  ScanState state_;
};

}  // namespace pelmora::service

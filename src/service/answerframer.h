#pragma once
// AnswerFramer: the command channel's data arrivals in, the service's answers out. The service
// sends no framing, so the answers are found in the bytes, with the JSON grammar of
// text::JsonPrefix. The rules, in short (why each is so, with examples: docs/framing.md).
// "Blanks" are space, tab, CR and LF; a JSON answer starts with "{" or "[" after blanks.
//  1. A NUL ends the answer before it. Behind it NULs and blanks are dropped, and framing goes
//     on, as in an arrival of its own, at a JSON answer that no byte breaks before the next NUL;
//     else the rest of the arrival is dropped. Answers never hold a NUL.
//  2. With nothing held, a JSON answer runs to the end of its value, with the blanks behind it in
//     its arrival. An arrival that ends inside a value still valid leaves that piece held.
//  3. Anything else is a text, and so is a JSON answer from a byte that cannot continue it on:
//     it runs to the end of its arrival, or to the earliest "{" or "[" at a character start
//     (past its first byte, not before a failing byte) from which the rest of the arrival is
//     whole JSON answers. That search reads at most kSplitSearchFactor times the bytes from the
//     text's start, plus 4 KiB.
//  4. Blanks alone to the end of an arrival, with nothing before them in it, are dropped.
//  5. A held piece joins the next bytes while they continue its value: with them, it is one
//     answer when the value ends (blanks behind it included), and stays held when they end first.
//  6. A held piece breaks at a byte that cannot continue it, at a NUL, at the close (Flush) and
//     when more than kMaxHeld bytes are held. It is cut at the start of the earliest arrival that
//     continued it, began with "{" or "[" and is one of the kMaxRestarts followed at once, whose
//     bytes up to the break are whole JSON answers, or at a failing byte valid JSON answers up
//     to and with that byte: what is before is one answer, the rest (with the failing byte's
//     arrival) is framed afresh. Without such an arrival, the held piece is one answer and the
//     failing byte's arrival is framed afresh.
//  7. Every byte not dropped ends up, in order, in one answer or in the held piece. Answers are
//     never empty; a text alone in its arrival, with nothing held and no NUL, comes out exactly
//     as sent. Each byte is read a bounded number of times.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/jsonprefix.h"

namespace pelmora::service {

class AnswerFramer {
 public:
  // The most bytes held between arrivals.
  static constexpr std::size_t kMaxHeld = std::size_t{64} * 1024;
  // The most arrivals followed at once as possible starts of fresh answers (rule 6).
  // 4: a table case needs 4, the property test 1 (0: 68,276/204,000 wrong); worst 49 ms CPU/MB.
  static constexpr std::size_t kMaxRestarts = 4;
  // The text search's budget (rule 3), times the bytes.
  // 8: the property test's texts need 1 (0: 27,554/204,000 wrong); worst 122 ms CPU/MB.
  static constexpr std::size_t kSplitSearchFactor = 8;

  // One data arrival in, every answer it completes out, in order.
  std::vector<std::string> Feed(std::string_view arrival);
  // The held piece's answers (rule 6; none when nothing is held); nothing is held afterwards.
  std::vector<std::string> Flush();

  // The bytes of the answer begun and not yet ended.
  const std::string& HeldPiece() const { return held_; }

 private:
  // A continuing arrival that may have been the start of fresh answers.
  struct Restart {
    std::size_t at;          // where in held_ the arrival began
    text::JsonPrefix check;  // several values, from there on
  };

  // Frames bytes (no NUL) from a fresh start, nothing being held.
  void FrameFresh(std::string_view bytes, std::vector<std::string>& out);
  // Frames bytes (no NUL, not empty) that follow the held piece.
  void Continue(std::string_view bytes, std::vector<std::string>& out);
  // Gives out the held piece, cut at the earliest continuing arrival whose bytes are whole
  // answers, or else as one answer.
  void BreakHeld(std::vector<std::string>& out);
  // Gives out held_[..at) as one answer and frames held_[at..] and `bytes` from a fresh start.
  void CutHeld(std::size_t at, std::string_view bytes, std::vector<std::string>& out);
  // Gives out the held piece as one answer.
  void GiveOutHeld(std::vector<std::string>& out);

  std::string held_;
  text::JsonPrefix check_;
  std::vector<Restart> restarts_;
};

}  // namespace pelmora::service

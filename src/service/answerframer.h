#pragma once
// Turns the data arrivals of the command channel into answers. TCP may deliver two answers in
// one arrival or one answer in several; the service sends no framing, so the answers are found
// in the bytes themselves, with the JSON grammar (text::JsonPrefix): a JSON answer ends where its
// value ends, and a piece is joined with later bytes only while the joined bytes are still the
// start of one valid JSON value. So a fresh answer after a broken one is never swallowed, whatever
// the cuts.
//
// NUL bytes. A NUL ends the answer before it (a piece begun before it is given out as one answer,
// not held). After it, NULs and blanks are dropped; when a JSON answer follows ("{" or "[" and
// a value that no byte breaks before the next NUL or the arrival's end, whether the value ends
// or not), framing goes on from there, else the rest of the arrival is dropped (stale buffer
// contents, such as a broken answer's tail or random bytes). What lies between two NULs, or
// between a NUL and the arrival's end, is framed as its own arrival would be, except that a
// piece cut off by a NUL is never held. Answers never hold a NUL.
//
// From the start of an arrival (or of the bytes after a NUL), with nothing held, or from where
// the previous answer in it ended:
// - A JSON answer is optional blanks followed by "{" or "[", up to the byte that ends that value.
//   Blanks that follow it, up to the next other byte or the end of the arrival, belong to it.
// - A broken JSON answer is one in which a byte cannot continue the value begun. It is read as
//   a text (below) whose split points lie at or after that byte.
// - A text answer (first byte that is not a blank is not "{" nor "[") runs to the end of its
//   arrival, except that it ends before the earliest "{" or "[" at a character start from which
//   the rest of the arrival is wholly complete JSON answers (each with its trailing blanks);
//   those are then answers of their own. The search for that point reads at most a few times
//   the arrival's length (kSplitSearchFactor); past that, the text runs to the end.
// - Blanks alone up to the end of an arrival, with nothing before them in the arrival and
//   nothing held, are no answer: they are dropped.
// - An arrival that ends inside a JSON answer that is still valid leaves that piece held.
//
// With a piece held, the next arrival continues it byte by byte:
// - When the value ends, the held piece and the arrival's bytes up to its end (with the blanks
//   that follow) are one answer; the rest of the arrival is read afresh as above.
// - When the arrival ends first, the joined bytes stay held.
// - When a byte of the arrival cannot continue the value, the held piece alone counts as one
//   answer and the whole arrival is read afresh. But when an earlier arrival that continued the
//   piece began (after blanks) with "{" or "[", and the bytes from its start up to the failing
//   byte are whole JSON answers, or up to and with it valid JSON answers one after the other
//   (the last possibly unfinished), the piece is cut at the start of the earliest such arrival
//   instead: what was before it is one answer, and the bytes from it on, this arrival included,
//   are read afresh. Up to kMaxRestarts such arrivals are followed at once.
// So the rest of an answer, which always continues the value ("...}]}", a string's tail, or an
// inner value in pieces), joins it, while a broken answer (cut short by the service) gives way to
// the fresh answers that follow it.
//
// The held piece is bounded: when an arrival leaves more than kMaxHeld bytes held, the whole
// piece counts as one answer on its own and nothing stays held. When the channel closes,
// Flush() gives out the held piece as one answer on its own. In these two cases and at a NUL,
// the piece is first cut at the start of the earliest earlier arrival as above whose bytes are
// whole JSON answers; those answers are then given out each on its own.
//
// Every byte of an arrival ends up, in order, in exactly one answer or in the held piece, except
// the bytes dropped by the rules above (NULs, what follows them as said, and blanks alone).
// Answers are never empty. An arrival without NUL that holds one whole non-JSON text (no
// complete JSON answers at its end) with nothing held gives exactly that text: the login and
// registration words reach their equality tests as sent. Each byte is read a bounded number of
// times, so framing costs time linear in the bytes.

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
  // The most earlier arrivals followed at once as possible starts of fresh answers.
  static constexpr std::size_t kMaxRestarts = 4;
  // The search for the end of a text reads at most this many times the bytes after the text's
  // start, plus 4 KiB.
  static constexpr std::size_t kSplitSearchFactor = 8;

  // One data arrival in, every answer it completes out, in order.
  std::vector<std::string> Feed(std::string_view arrival);
  // The held piece as one answer (none when nothing is held); nothing is held afterwards.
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

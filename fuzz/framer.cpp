// Command-channel framing: the input is a run of arrivals, each fed to one AnswerFramer, with
// the channel's close in between; every answer is routed through a ReplyRouter.
//
// Input format, repeated to the end: one control byte c, then
// - c % 4 == 0: an arrival of n bytes, n being the next byte;
// - c % 4 == 1: an arrival of the next n bytes (n the next byte) repeated r times, r the byte
//   after them times 64, up to a little over the bound on holding, and no more than
//   kRepeatBudget bytes repeated per input;
// - c % 4 == 2: the channel closes (Flush);
// - c % 4 == 3: an arrival of the next c / 4 bytes.
//
// Invariants:
// - no answer is empty or holds a NUL; at most AnswerFramer::kMaxHeld bytes are ever held;
// - every byte fed that a NUL does not drop (the NUL itself, the NULs and blanks after it, and
//   the rest of the arrival when no JSON answer comes next) is, in order, in an answer given out
//   or in the held piece, except blanks; the held piece is the end of those bytes;
// - an arrival without NUL that starts with a text (not a JSON answer), fed with nothing held,
//   comes out as that text followed by whole JSON answers, the bytes of the arrival in order;
//   when the arrival does not end with a closing bracket (and blanks), as exactly one answer,
//   itself: the equality words are tested on the texts as sent;
// - an answer fed alone to a fresh framer is that one answer again, or, when it was given out by
//   the close, the bound, a NUL or the next bytes, is held whole (or given out whole when over
//   the bound);
// - an answer that is a whole JSON answer comes back whole from a fresh framer when it is fed in
//   two or three pieces cut anywhere after its opening bracket and before the end of its value;
// - each answer reaches exactly one of the four equality handlers or the QueryAnswer handler.

#include <QObject>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "service/answerframer.h"
#include "service/messages.h"
#include "service/replyrouter.h"
#include "text/jsonprefix.h"

using pelmora::fuzz::HasNul;
using pelmora::text::JsonPrefix;
namespace service = pelmora::service;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first byte that is not a blank (0 when there is none).
char FirstNonBlank(std::string_view s) {
  for (const char c : s)
    if (!IsBlank(c)) return c;
  return '\0';
}

// The bytes of an arrival that its NULs do not drop: up to each NUL; after it, NULs and blanks
// are dropped, then the rest of the arrival too unless it goes on with a JSON answer.
std::string NotDropped(std::string_view arrival) {
  std::string out;
  std::size_t i = 0;
  for (;;) {
    const std::size_t nul = arrival.find('\0', i);
    out += arrival.substr(i, nul == std::string_view::npos ? std::string_view::npos : nul - i);
    if (nul == std::string_view::npos) return out;
    i = nul;
    while (i < arrival.size() && (arrival[i] == '\0' || IsBlank(arrival[i]))) ++i;
    if (i == arrival.size() || (arrival[i] != '{' && arrival[i] != '[')) return out;
    // ... or a value that a byte breaks before the next NUL.
    JsonPrefix value;
    std::size_t at = 0;
    const std::size_t next = arrival.find('\0', i);
    if (value.Read(arrival.substr(i, next - i), at) == JsonPrefix::Result::kBad) return out;
  }
}

// The answer fed to a fresh framer in pieces ending at `cuts` (ascending, inside the answer).
std::vector<std::string> FedInPieces(const std::string& answer,
                                     std::initializer_list<std::size_t> cuts) {
  service::AnswerFramer framer;
  std::vector<std::string> out;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    for (std::string& a : framer.Feed(std::string_view(answer).substr(from, cut - from)))
      out.push_back(std::move(a));
    from = cut;
  }
  for (std::string& a : framer.Feed(std::string_view(answer).substr(from)))
    out.push_back(std::move(a));
  return out;
}

// `kept` is `fed` with some blanks taken out.
bool IsFedLessBlanks(std::string_view fed, std::string_view kept) {
  std::size_t j = 0;
  for (const char c : fed) {
    if (j < kept.size() && kept[j] == c) {
      ++j;
    } else if (!IsBlank(c)) {
      return false;
    }
  }
  return j == kept.size();
}

// Enough to pass the bound on holding twice; more only slows every run down.
constexpr std::size_t kRepeatBudget = 2 * (service::AnswerFramer::kMaxHeld + 4096);

constexpr service::CommandReply kKinds[] = {
    service::CommandReply::LoginAccepted, service::CommandReply::LoginRefused,
    service::CommandReply::RegisterAccepted, service::CommandReply::NameTaken,
    service::CommandReply::QueryAnswer};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pelmora::fuzz::EnsureQtApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  service::AnswerFramer framer;
  service::ReplyRouter router;
  QObject owner;
  int hits[5] = {};
  for (const service::CommandReply kind : kKinds)
    router.On(kind, &owner, [&hits, kind](const std::string&) { ++hits[static_cast<int>(kind)]; });

  std::string fed;   // every byte fed that no NUL drops
  std::string kept;  // every answer given out, one after the other
  const auto take = [&](std::vector<std::string> answers) {
    for (const std::string& answer : answers) {
      FUZZ_CHECK(!answer.empty());
      FUZZ_CHECK(!HasNul(answer));
      kept += answer;

      service::AnswerFramer alone;
      const std::vector<std::string> again = alone.Feed(answer);
      FUZZ_CHECK((again == std::vector<std::string>{answer} && alone.HeldPiece().empty()) ||
                 (again.empty() && alone.HeldPiece() == answer));
      // A whole JSON answer: its value ends, then blanks only.
      JsonPrefix value;
      std::size_t valueEnd = 0;
      if (value.Read(answer, valueEnd) == JsonPrefix::Result::kDone &&
          std::all_of(answer.begin() + static_cast<std::ptrdiff_t>(valueEnd), answer.end(),
                      IsBlank)) {
        FUZZ_CHECK(again == std::vector<std::string>{answer});
        const std::size_t a = answer.size() * 7 / 16, b = std::max(a, valueEnd * 2 / 3);
        // Cut after the opening bracket: blanks alone in an arrival are no answer.
        const std::size_t open = answer.find_first_not_of(" \t\r\n");
        if (a > open && b < valueEnd) {
          FUZZ_CHECK(FedInPieces(answer, {a}) == std::vector<std::string>{answer});
          FUZZ_CHECK(FedInPieces(answer, {a, b}) == std::vector<std::string>{answer});
        }
      }

      for (int& h : hits) h = 0;
      router.DispatchCommand(answer);
      FUZZ_CHECK(hits[0] + hits[1] + hits[2] + hits[3] + hits[4] == 1);
    }
  };

  std::size_t repeatedBytes = 0;
  std::size_t i = 0;
  const auto next = [&]() -> std::size_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    const std::size_t control = next();
    if (control % 4 == 2) {
      take(framer.Flush());
      FUZZ_CHECK(framer.HeldPiece().empty());
      continue;
    }
    std::size_t n = control % 4 == 3 ? control / 4 : next();
    n = std::min(n, size - i);
    std::string arrival(reinterpret_cast<const char*>(data + i), n);
    i += n;
    if (control % 4 == 1) {
      // A little over the bound at most.
      const std::size_t times = std::min(
          next() * 64, (service::AnswerFramer::kMaxHeld + 4096) / std::max<std::size_t>(n, 1));
      std::string repeated;
      for (std::size_t k = 0; k < times && repeatedBytes + repeated.size() < kRepeatBudget; ++k)
        repeated += arrival;
      repeatedBytes += repeated.size();
      arrival = std::move(repeated);
    }

    const char first = FirstNonBlank(arrival);
    const bool textFirst = framer.HeldPiece().empty() && !HasNul(arrival) && first != '\0' &&
                           first != '{' && first != '[';
    std::vector<std::string> answers = framer.Feed(arrival);
    if (textFirst) {
      FUZZ_CHECK(!answers.empty());
      std::string joined;
      for (std::size_t k = 0; k < answers.size(); ++k) {
        if (k > 0) FUZZ_CHECK(answers[k][0] == '{' || answers[k][0] == '[');
        joined += answers[k];
      }
      FUZZ_CHECK(joined == arrival);
      std::size_t last = arrival.size();
      while (last > 0 && IsBlank(arrival[last - 1])) --last;
      if (arrival[last - 1] != '}' && arrival[last - 1] != ']')
        FUZZ_CHECK(answers == std::vector<std::string>{arrival});
    }
    fed += NotDropped(arrival);
    take(std::move(answers));

    const std::string& held = framer.HeldPiece();
    FUZZ_CHECK(held.size() <= service::AnswerFramer::kMaxHeld);
    FUZZ_CHECK(fed.size() >= held.size() &&
               std::string_view(fed).substr(fed.size() - held.size()) == held);
  }
  FUZZ_CHECK(IsFedLessBlanks(fed, kept + framer.HeldPiece()));
  return 0;
}

#include "service/answerframer.h"

#include <algorithm>
#include <utility>

#include "platform/gbkbytes.h"

namespace pelmora::service {

using text::JsonPrefix;

namespace {

bool OpensJson(char c) { return c == '{' || c == '['; }

std::size_t SkipBlanks(std::string_view bytes, std::size_t from) {
  while (from < bytes.size() && text::IsJsonBlank(bytes[from])) ++from;
  return from;
}

// True when `bytes` (starting with "{" or "[") are wholly complete JSON answers, each with its
// trailing blanks. Adds the bytes read to `spent`.
bool AreWholeAnswers(std::string_view bytes, std::size_t& spent) {
  JsonPrefix check(true);
  std::size_t at = 0;
  const JsonPrefix::Result r = check.Read(bytes, at);
  spent += at + 1;
  return r == JsonPrefix::Result::kMore && check.AtValueBoundary();
}

// Where a text (or broken answer) that starts at bytes[from] ends: before the earliest "{" or
// "[" at a character start, at or after `earliest`, from which the rest of the bytes are wholly
// complete JSON answers; else at the end of the bytes.
std::size_t TextEnd(std::string_view bytes, std::size_t from, std::size_t earliest) {
  // Whole answers end with "}" or "]" and blanks: without that, no search is needed.
  std::size_t last = bytes.size();
  while (last > from && text::IsJsonBlank(bytes[last - 1])) --last;
  if (last == from || (bytes[last - 1] != '}' && bytes[last - 1] != ']')) return bytes.size();

  const std::size_t budget = AnswerFramer::kSplitSearchFactor * (bytes.size() - from) + 4096;
  std::size_t spent = 0;
  for (std::size_t i = from; i < last && spent < budget; i += platform::CharacterSize(bytes[i])) {
    if (i >= earliest && OpensJson(bytes[i]) && AreWholeAnswers(bytes.substr(i), spent)) return i;
  }
  return bytes.size();
}

// Where framing goes on after the NUL at arrival[nul]: at the "{" or "[" that follows the NULs
// and blanks there, when a JSON answer starts at it that no byte breaks before the next NUL;
// else nowhere (the arrival's size): the rest of the arrival is stale buffer contents.
std::size_t GoesOnAfterNul(std::string_view arrival, std::size_t nul) {
  std::size_t from = nul;
  while (from < arrival.size() && (arrival[from] == '\0' || text::IsJsonBlank(arrival[from])))
    ++from;
  if (from == arrival.size() || !OpensJson(arrival[from])) return arrival.size();
  const std::string_view rest = arrival.substr(from, arrival.find('\0', from) - from);
  JsonPrefix check;
  std::size_t at = 0;
  return check.Read(rest, at) == JsonPrefix::Result::kBad ? arrival.size() : from;
}

}  // namespace

void AnswerFramer::FrameFresh(std::string_view bytes, std::vector<std::string>& out) {
  std::size_t p = 0;
  while (p < bytes.size()) {
    const std::size_t q = SkipBlanks(bytes, p);
    if (q == bytes.size()) break;  // blanks alone to the end: no answer
    std::size_t end = 0;
    if (!OpensJson(bytes[q])) {
      end = TextEnd(bytes, p, q + 1);
    } else {
      JsonPrefix check;
      std::size_t at = q;
      const JsonPrefix::Result r = check.Read(bytes, at);
      if (r == JsonPrefix::Result::kMore) {
        held_.assign(bytes.substr(p));
        check_ = std::move(check);
        return;
      }
      end = r == JsonPrefix::Result::kDone ? SkipBlanks(bytes, at) : TextEnd(bytes, p, at);
    }
    out.emplace_back(bytes.substr(p, end - p));
    p = end;
  }
}

void AnswerFramer::Continue(std::string_view bytes, std::vector<std::string>& out) {
  std::size_t at = 0;
  switch (check_.Read(bytes, at)) {
    case JsonPrefix::Result::kDone: {
      const std::size_t end = SkipBlanks(bytes, at);
      held_.append(bytes.substr(0, end));
      GiveOutHeld(out);
      FrameFresh(bytes.substr(end), out);
      return;
    }
    case JsonPrefix::Result::kMore: {
      std::erase_if(restarts_, [bytes](Restart& r) {
        std::size_t i = 0;
        return r.check.Read(bytes, i) == JsonPrefix::Result::kBad;
      });
      const std::size_t q = SkipBlanks(bytes, 0);
      if (q < bytes.size() && OpensJson(bytes[q]) && restarts_.size() < kMaxRestarts) {
        Restart r{held_.size(), JsonPrefix(true)};
        std::size_t i = 0;
        if (r.check.Read(bytes, i) != JsonPrefix::Result::kBad) restarts_.push_back(std::move(r));
      }
      held_.append(bytes);
      return;
    }
    case JsonPrefix::Result::kBad:
      break;
  }
  // The byte at `at` cannot continue the held piece (rule 6): find the earliest arrival from
  // which the bytes before that byte are whole answers, or the bytes with it valid answers.
  for (Restart& r : restarts_) {
    std::size_t i = 0;
    if (r.check.Read(bytes.substr(0, at), i) == JsonPrefix::Result::kBad) continue;
    if (!r.check.AtValueBoundary() &&
        r.check.Read(bytes.substr(0, at + 1), i) == JsonPrefix::Result::kBad)
      continue;
    CutHeld(r.at, bytes, out);
    return;
  }
  GiveOutHeld(out);
  FrameFresh(bytes, out);
}

void AnswerFramer::BreakHeld(std::vector<std::string>& out) {
  for (const Restart& r : restarts_) {
    if (r.check.AtValueBoundary()) {
      CutHeld(r.at, {}, out);
      return;
    }
  }
  GiveOutHeld(out);
}

void AnswerFramer::CutHeld(std::size_t at, std::string_view bytes, std::vector<std::string>& out) {
  std::string rest = held_.substr(at);
  rest.append(bytes);
  held_.resize(at);
  GiveOutHeld(out);
  FrameFresh(rest, out);
}

void AnswerFramer::GiveOutHeld(std::vector<std::string>& out) {
  if (!held_.empty()) out.push_back(std::move(held_));
  held_.clear();
  check_ = JsonPrefix();
  restarts_.clear();
}

std::vector<std::string> AnswerFramer::Feed(std::string_view arrival) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t nul = arrival.find('\0', from);
    const std::string_view bytes =
        arrival.substr(from, nul == std::string_view::npos ? std::string_view::npos : nul - from);
    if (!bytes.empty()) {
      if (held_.empty()) {
        FrameFresh(bytes, out);
      } else {
        Continue(bytes, out);
      }
    }
    if (nul == std::string_view::npos) break;
    // The NUL ends the answer before it; framing goes on only at a JSON answer.
    BreakHeld(out);
    from = GoesOnAfterNul(arrival, nul);
    if (from == arrival.size()) break;
  }
  if (held_.size() > kMaxHeld) BreakHeld(out);
  return out;
}

std::vector<std::string> AnswerFramer::Flush() {
  std::vector<std::string> out;
  BreakHeld(out);
  return out;
}

}  // namespace pelmora::service

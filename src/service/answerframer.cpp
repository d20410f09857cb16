#include "service/answerframer.h"

#include <algorithm>
#include <utility>

#include "platform/gbkbytes.h"

namespace pelmora::service {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool OpensJson(char c) { return c == '{' || c == '['; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::size_t SkipBlanks(std::string_view bytes, std::size_t from) {
  while (from < bytes.size() && IsBlank(bytes[from])) ++from;
  return from;
}

// True when `bytes` (starting with "{" or "[") are wholly complete JSON answers, each with its
// trailing blanks. Adds the bytes read to `spent`.
bool AreWholeAnswers(std::string_view bytes, std::size_t& spent) {
  JsonPrefix check(true);
  std::size_t at = 0;
  const JsonPrefix::Result r = check.Read(bytes, at);
  spent += at + 1;
  return r == JsonPrefix::Result::kMore && check.Between();
}

// Where a text (or broken answer) that starts at bytes[from] ends: before the earliest "{" or
// "[" at a character start, at or after `earliest`, from which the rest of the bytes are wholly
// complete JSON answers; else at the end of the bytes.
std::size_t TextEnd(std::string_view bytes, std::size_t from, std::size_t earliest) {
  // Whole answers end with "}" or "]" and blanks: without that, no search is needed.
  std::size_t last = bytes.size();
  while (last > from && IsBlank(bytes[last - 1])) --last;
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
  while (from < arrival.size() && (arrival[from] == '\0' || IsBlank(arrival[from]))) ++from;
  if (from == arrival.size() || !OpensJson(arrival[from])) return arrival.size();
  const std::string_view rest = arrival.substr(from, arrival.find('\0', from) - from);
  JsonPrefix check;
  std::size_t at = 0;
  return check.Read(rest, at) == JsonPrefix::Result::kBad ? arrival.size() : from;
}

}  // namespace

bool JsonPrefix::StartValue(char c) {
  switch (c) {
    case '{':
      open_.push_back('{');
      state_ = State::kKeyOrEnd;
      return true;
    case '[':
      open_.push_back('[');
      state_ = State::kValueOrEnd;
      return true;
    case '"':
      key_ = false;
      state_ = State::kString;
      return true;
    case '-':
      state_ = State::kMinus;
      return true;
    case '0':
      state_ = State::kZero;
      return true;
    case 't':
      literal_ = "rue";
      state_ = State::kLiteral;
      return true;
    case 'f':
      literal_ = "alse";
      state_ = State::kLiteral;
      return true;
    case 'n':
      literal_ = "ull";
      state_ = State::kLiteral;
      return true;
    default:
      if (c >= '1' && c <= '9') {
        state_ = State::kInteger;
        return true;
      }
      return false;
  }
}

JsonPrefix::Result JsonPrefix::ValueEnded() {
  if (!open_.empty()) {
    state_ = State::kAfterValue;
    return Result::kMore;
  }
  if (several_) {
    state_ = State::kBetween;
    return Result::kMore;
  }
  return Result::kDone;
}

JsonPrefix::Result JsonPrefix::Step(char c) {
  // Answers are read with every CR and LF taken out (at character starts): those bytes count as
  // nothing wherever they stand, inside numbers, literals and escapes too.
  if ((c == '\r' || c == '\n') && state_ != State::kSecondByte && state_ != State::kBad) {
    return Result::kMore;
  }
  // A number ends at the first byte that cannot continue it; that byte is then read after the
  // number, hence the loop.
  for (;;) {
    switch (state_) {
      case State::kString:
        if (c == '"') {
          if (key_) {
            state_ = State::kColon;
            return Result::kMore;
          }
          return ValueEnded();
        }
        if (c == '\\') {
          state_ = State::kEscape;
        } else if (platform::IsLeadByte(c)) {
          state_ = State::kSecondByte;
        }
        return Result::kMore;
      case State::kSecondByte:
        state_ = State::kString;
        return Result::kMore;
      case State::kEscape:
        if (c == 'u') {
          left_ = 4;
          state_ = State::kHex;
          return Result::kMore;
        }
        if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' ||
            c == 't') {
          state_ = State::kString;
          return Result::kMore;
        }
        break;
      case State::kHex:
        if (!IsHexDigit(c)) break;
        if (--left_ == 0) state_ = State::kString;
        return Result::kMore;
      case State::kStart:
      case State::kBetween:
        if (IsBlank(c)) return Result::kMore;
        if (OpensJson(c) && StartValue(c)) return Result::kMore;
        break;
      case State::kValue:
        if (IsBlank(c)) return Result::kMore;
        if (StartValue(c)) return Result::kMore;
        break;
      case State::kValueOrEnd:
        if (IsBlank(c)) return Result::kMore;
        if (c == ']') {
          open_.pop_back();
          return ValueEnded();
        }
        if (StartValue(c)) return Result::kMore;
        break;
      case State::kKeyOrEnd:
      case State::kKey:
        if (IsBlank(c)) return Result::kMore;
        if (c == '"') {
          key_ = true;
          state_ = State::kString;
          return Result::kMore;
        }
        if (c == '}' && state_ == State::kKeyOrEnd) {
          open_.pop_back();
          return ValueEnded();
        }
        break;
      case State::kColon:
        if (IsBlank(c)) return Result::kMore;
        if (c == ':') {
          state_ = State::kValue;
          return Result::kMore;
        }
        break;
      case State::kAfterValue:
        if (IsBlank(c)) return Result::kMore;
        if (c == ',') {
          state_ = open_.back() == '{' ? State::kKey : State::kValue;
          return Result::kMore;
        }
        if ((c == '}' && open_.back() == '{') || (c == ']' && open_.back() == '[')) {
          open_.pop_back();
          return ValueEnded();
        }
        break;
      case State::kMinus:
        if (c == '0') {
          state_ = State::kZero;
          return Result::kMore;
        }
        if (IsDigit(c)) {
          state_ = State::kInteger;
          return Result::kMore;
        }
        break;
      case State::kZero:
      case State::kInteger:
        if (IsDigit(c) && state_ == State::kInteger) return Result::kMore;
        if (c == '.') {
          state_ = State::kPoint;
          return Result::kMore;
        }
        if (c == 'e' || c == 'E') {
          state_ = State::kExponent;
          return Result::kMore;
        }
        if (ValueEnded() == Result::kMore) continue;  // numbers are never answers of their own
        break;
      case State::kPoint:
        if (IsDigit(c)) {
          state_ = State::kFraction;
          return Result::kMore;
        }
        break;
      case State::kFraction:
        if (IsDigit(c)) return Result::kMore;
        if (c == 'e' || c == 'E') {
          state_ = State::kExponent;
          return Result::kMore;
        }
        if (ValueEnded() == Result::kMore) continue;
        break;
      case State::kExponent:
        if (c == '+' || c == '-') {
          state_ = State::kExponentSign;
          return Result::kMore;
        }
        if (IsDigit(c)) {
          state_ = State::kExponentDigits;
          return Result::kMore;
        }
        break;
      case State::kExponentSign:
        if (IsDigit(c)) {
          state_ = State::kExponentDigits;
          return Result::kMore;
        }
        break;
      case State::kExponentDigits:
        if (IsDigit(c)) return Result::kMore;
        if (ValueEnded() == Result::kMore) continue;
        break;
      case State::kLiteral:
        if (c != *literal_) break;
        if (*++literal_ == '\0') return ValueEnded();
        return Result::kMore;
      case State::kBad:
        break;
    }
    state_ = State::kBad;
    return Result::kBad;
  }
}

JsonPrefix::Result JsonPrefix::Read(std::string_view bytes, std::size_t& at) {
  for (; at < bytes.size(); ++at) {
    // The bulk of an answer is string content: step over it without the full dispatch.
    if (state_ == State::kString) {
      const char c = bytes[at];
      if (c != '"' && c != '\\') {
        if (platform::IsLeadByte(c)) {
          if (at + 1 == bytes.size()) {
            state_ = State::kSecondByte;
            continue;
          }
          ++at;
        }
        continue;
      }
    }
    const Result r = Step(bytes[at]);
    if (r == Result::kDone) {
      ++at;
      return r;
    }
    if (r == Result::kBad) return r;
  }
  return Result::kMore;
}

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
  // The byte at `at` cannot continue the held piece: find the earliest earlier arrival from
  // which the bytes before that byte are whole answers, or the bytes with it valid answers.
  for (Restart& r : restarts_) {
    std::size_t i = 0;
    if (r.check.Read(bytes.substr(0, at), i) == JsonPrefix::Result::kBad) continue;
    if (!r.check.Between() && r.check.Read(bytes.substr(0, at + 1), i) == JsonPrefix::Result::kBad)
      continue;
    CutHeld(r.at, bytes, out);
    return;
  }
  GiveOutHeld(out);
  FrameFresh(bytes, out);
}

void AnswerFramer::BreakHeld(std::vector<std::string>& out) {
  for (const Restart& r : restarts_) {
    if (r.check.Between()) {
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

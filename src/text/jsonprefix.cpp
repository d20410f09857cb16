/*
 * Recognises, one byte at a time, where a JSON value that opens with a brace or bracket ends in a
 * GBK byte stream, without building the value. Read feeds bytes to Step and steps over plain
 * string content itself, while Step runs the state machine: open_ is the stack of containers still
 * open and state_ says what may come next. Once a top-level value closes, Read answers kDone
 * unless several_ is set, in which case the machine waits in kBetween for the next value. A byte
 * that cannot continue valid JSON leaves the state at kBad for good.
 */
#include "text/jsonprefix.h"

#include "platform/gbkbytes.h"

namespace pelmora::text {

namespace {

bool OpensJson(char c) { return c == '{' || c == '['; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Puts state_ where the first byte of a new value leaves it. False when `c` cannot start any
// value; strings started here are values, so key_ is cleared.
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

// Called as each value closes. Inside a container a comma or a closer must follow; at top level
// the whole answer is finished, or another is awaited when several_ is set.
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

// The loop only repeats after a number ends. In "[12]" the ']' leaves kInteger through ValueEnded
// into kAfterValue and is then read again there, which pops the bracket.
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
      // Any byte, CR and LF included, is taken as the second byte of a double-byte character,
      // which is why the CR LF test above leaves this state out.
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
      // Only a brace or bracket may begin a top-level value, so a bare number, string or literal
      // there is bad.
      case State::kStart:
      case State::kBetween:
        if (IsJsonBlank(c)) return Result::kMore;
        if (OpensJson(c) && StartValue(c)) return Result::kMore;
        break;
      case State::kValue:
        if (IsJsonBlank(c)) return Result::kMore;
        if (StartValue(c)) return Result::kMore;
        break;
      case State::kValueOrEnd:
        if (IsJsonBlank(c)) return Result::kMore;
        if (c == ']') {
          open_.pop_back();
          return ValueEnded();
        }
        if (StartValue(c)) return Result::kMore;
        break;
      case State::kKeyOrEnd:
      // kKey follows a comma inside an object and, unlike kKeyOrEnd, does not take '}':
      // "{\"a\":1,}" is bad.
      case State::kKey:
        if (IsJsonBlank(c)) return Result::kMore;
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
        if (IsJsonBlank(c)) return Result::kMore;
        if (c == ':') {
          state_ = State::kValue;
          return Result::kMore;
        }
        break;
      case State::kAfterValue:
        if (IsJsonBlank(c)) return Result::kMore;
        if (c == ',') {
          // After a comma, an array waits in kValue, which takes no ']', so a trailing comma in an
          // array is bad as well.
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
        // After a leading zero no digit may follow. In "[01]" the '1' ends the number, is read
        // again in kAfterValue and is bad.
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
        // literal_ points at the bytes of true, false or null that are still owed, and moves on
        // with each byte matched.
        if (c != *literal_) break;
        if (*++literal_ == '\0') return ValueEnded();
        return Result::kMore;
      case State::kBad:
        break;
    }
    // Every case that breaks ends here, and since kBad also breaks, each later byte is bad too.
    state_ = State::kBad;
    return Result::kBad;
  }
}

// On kDone `at` stands one past the value's last byte; on kBad it stands on the offending byte; on
// kMore every byte has been read.
JsonPrefix::Result JsonPrefix::Read(std::string_view bytes, std::size_t& at) {
  for (; at < bytes.size(); ++at) {
    // The bulk of an answer is string content: step over it without the full dispatch.
    if (state_ == State::kString) {
      const char c = bytes[at];
      if (c != '"' && c != '\\') {
        if (platform::IsLeadByte(c)) {
          // A lead byte at the end of the bytes leaves its second byte to the next call, which
          // reads it in kSecondByte.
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

}  // namespace pelmora::text

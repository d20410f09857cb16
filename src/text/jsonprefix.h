#pragma once
// JsonPrefix: a check, resumable over any cut of the bytes, that bytes are the start of one JSON
// value, or of several values one after the other, each an object or an array, with blanks
// between. The command channel's framing finds the ends of answers with it.
//
// JSON as read here: objects, arrays, strings, numbers and the literals true, false and null,
// with commas, colons and blanks (space, tab, CR, LF) in their places. Inside a string a
// backslash starts an escape (\" \\ \/ \b \f \n \r \t, or \u and four hexadecimal digits), a
// byte from 0x80 up starts a GBK two-byte character and takes the next byte with it, whatever
// that byte is (so a second byte 0x5B "[", 0x5C "\", 0x5D "]", 0x7B "{", 0x7D "}" or 0x22 "\""
// counts as nothing), and every other byte, other control bytes included, is string content.
// Outside strings a byte from 0x80 up is not JSON: it breaks the value. CR and LF (outside
// two-byte characters) count as nothing wherever they stand, inside strings, numbers, literals
// and escapes too: the service's answers are read with them taken out, so they never break a
// value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora::text {

// Space, tab, CR or LF: the bytes that count as nothing between JSON tokens.
inline bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The check over bytes read so far; copies go on independently.
class JsonPrefix {
 public:
  enum class Result : std::uint8_t {
    kMore,  // every byte read continues the value(s); more may follow
    kDone,  // the value has ended (one value only)
    kBad,   // a byte cannot continue
  };

  // `several`: after a value, blanks and further objects or arrays may follow; kDone is never
  // the result. Otherwise the first value's end gives kDone. Either way the bytes start with
  // blanks and "{" or "[".
  explicit JsonPrefix(bool several = false) : several_(several) {}

  // Reads bytes[at..] and moves `at` on: just past the last byte of the value (kDone), to the
  // byte that cannot continue (kBad; the check stays bad), or to the end (kMore).
  Result Read(std::string_view bytes, std::size_t& at);

  // Several values only: the bytes read are whole values with blanks, that is every value begun
  // has ended, and at least one has begun.
  bool AtValueBoundary() const { return state_ == State::kBetween; }

 private:
  enum class State : std::uint8_t {
    kStart,         // before the first value: blanks, "{" or "["
    kBetween,       // after a whole value (several only): blanks, "{" or "["
    kValue,         // a value must come
    kValueOrEnd,    // just after "[": a value or "]"
    kKeyOrEnd,      // just after "{": a key or "}"
    kKey,           // after "," in an object: a key
    kColon,         // after a key
    kAfterValue,    // after a value inside an object or array: "," or the closing bracket
    kString,        // inside a string
    kEscape,        // after a backslash inside a string
    kHex,           // inside \uXXXX
    kSecondByte,    // after the first byte of a two-byte character inside a string
    kMinus,         // after the minus sign of a number
    kZero,          // after a leading 0
    kInteger,       // among the integer digits
    kPoint,         // after the decimal point
    kFraction,      // among the fraction digits
    kExponent,      // after e or E
    kExponentSign,  // after the exponent's sign
    kExponentDigits,
    kLiteral,  // inside true, false or null
    kBad,
  };

  // One byte; kMore, kDone or kBad.
  Result Step(char c);
  Result ValueEnded();
  bool StartValue(char c);

  std::string open_;  // the brackets open, outermost first
  State state_ = State::kStart;
  bool key_ = false;               // the string being read is a key
  std::uint8_t left_ = 0;          // hex digits still due (kHex)
  const char* literal_ = nullptr;  // the rest of the literal due (kLiteral)
  bool several_ = false;
};

}  // namespace pelmora::text

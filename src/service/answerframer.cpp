#include "service/answerframer.h"

#include "platform/gbkbytes.h"

namespace pelmora::service {

namespace {

constexpr std::size_t kNotEnded = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool OpensJson(char c) { return c == '{' || c == '['; }

std::size_t SkipBlanks(std::string_view bytes, std::size_t from) {
  while (from < bytes.size() && IsBlank(bytes[from])) ++from;
  return from;
}

// Moves `s` on over bytes[from..]; returns the index just past the byte that closes the
// outermost bracket, or kNotEnded when the bytes end first.
std::size_t ScanJson(std::string_view bytes, std::size_t from, AnswerFramer::ScanState& s) {
  for (std::size_t i = from; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (s.secondByte) {
      s.secondByte = false;
      continue;
    }
    if (platform::IsLeadByte(c)) {
      // A two-byte character, escaped or not, is one character: its second byte is not looked at.
      s.secondByte = true;
      s.escaped = false;
      continue;
    }
    if (s.escaped) {
      s.escaped = false;
      continue;
    }
    if (s.inString) {
      if (c == '\\') {
        s.escaped = true;
      } else if (c == '"') {
        s.inString = false;
      }
      continue;
    }
    if (c == '"') {
      s.inString = true;
    } else if (OpensJson(c)) {
      ++s.depth;
    } else if ((c == '}' || c == ']') && s.depth > 0) {
      if (--s.depth == 0) return i + 1;
    }
  }
  return kNotEnded;
}

}  // namespace

bool AnswerFramer::FrameFresh(std::string_view bytes, std::vector<std::string>& out, bool commit) {
  std::size_t p = 0;
  bool anyAnswer = false;
  while (p < bytes.size()) {
    const std::size_t q = SkipBlanks(bytes, p);
    if (q == bytes.size()) break;  // blanks alone to the end: no answer
    if (!OpensJson(bytes[q])) {
      if (commit) out.emplace_back(bytes.substr(p));
      return false;
    }
    ScanState s;
    std::size_t end = ScanJson(bytes, q, s);
    if (end == kNotEnded) {
      if (commit) {
        held_.assign(bytes.substr(p));
        state_ = s;
      }
      return false;
    }
    end = SkipBlanks(bytes, end);
    if (commit) out.emplace_back(bytes.substr(p, end - p));
    anyAnswer = true;
    p = end;
  }
  return anyAnswer;
}

std::vector<std::string> AnswerFramer::Feed(std::string_view arrival) {
  arrival = platform::CutAtNul(arrival);
  std::vector<std::string> out;
  if (!held_.empty() && !arrival.empty()) {
    if (FrameFresh(arrival, out, false)) {
      // A fresh answer, not the rest of the held one.
      out = Flush();
    } else {
      const std::size_t end = ScanJson(arrival, 0, state_);
      if (end == kNotEnded) {
        held_.append(arrival);
        arrival = {};
      } else {
        const std::size_t after = SkipBlanks(arrival, end);
        held_.append(arrival.substr(0, after));
        out = Flush();
        arrival.remove_prefix(after);
      }
    }
  }
  if (held_.empty()) FrameFresh(arrival, out, true);
  if (held_.size() > kMaxHeld) {
    for (std::string& piece : Flush()) out.push_back(std::move(piece));
  }
  return out;
}

std::vector<std::string> AnswerFramer::Flush() {
  std::vector<std::string> out;
  if (!held_.empty()) out.push_back(std::move(held_));
  held_.clear();
  state_ = ScanState{};
  return out;
}

}  // namespace pelmora::service

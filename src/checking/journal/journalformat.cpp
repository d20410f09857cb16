/*
 * Builds and checks the journal's names, time stamps and table set, and packs list numbers into
 * blobs and splits them back. AppendNumber and SplitNumbers are inverses: each number is a LEB128
 * length followed by its bytes.
 */
#include "checking/journal/journalformat.h"

namespace pelmora::checking {

std::string TimeStamp(std::time_t time) {
  std::tm local{};
  char text[32] = {};
  // On failure the stamp is "0", which IsTimeStamp still accepts.
  if (!::localtime_r(&time, &local) ||
      std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local) == 0)
    return "0";
  return text;
}

bool IsTimeStamp(std::string_view stamp) {
  if (stamp.empty() || stamp.size() > 32) return false;
  for (const char c : stamp)
    if ((c < '0' || c > '9') && c != '-') return false;
  return true;
}

std::string JournalName(std::string_view stamp, long pid, int take) {
  std::string name(kJournalPrefix);
  name += stamp;
  name += '-';
  name += std::to_string(pid);
  // Take 1 adds nothing; take 3 adds "-3".
  if (take > 1) name += '-' + std::to_string(take);
  name += kJournalSuffix;
  return name;
}

bool IsJournalName(std::string_view name) {
  return name.size() > kJournalPrefix.size() + kJournalSuffix.size() &&
         name.substr(0, kJournalPrefix.size()) == kJournalPrefix &&
         name.substr(name.size() - kJournalSuffix.size()) == kJournalSuffix;
}

bool IsJournalTables(const std::vector<std::string>& tables) {
  int required = 0;
  for (const std::string& table : tables) {
    if (table == "run" || table == "list" || table == "cells")
      ++required;
    else if (table != "account" && table != "unanswered" && table != "kept")
      return false;
  }
  return required == 3 && tables.size() <= 6;
}

void AppendNumber(std::string& blob, std::string_view number) {
  std::size_t n = number.size();
  do {
    // Seven bits per byte, low first, high bit set while more follow: length 300 writes 0xAC then
    // 0x02; length 0 writes one zero byte.
    unsigned char b = n & 0x7F;
    n >>= 7;
    if (n != 0) b |= 0x80;
    blob += static_cast<char>(b);
  } while (n != 0);
  blob += number;
}

bool SplitNumbers(std::string_view blob, std::int64_t count,
                  std::vector<std::string_view>& numbers) {
  // Each number takes at least one byte, so a count beyond the blob's size is rejected before any
  // parsing.
  if (count < 0 || static_cast<std::uint64_t>(count) > blob.size()) return false;
  const std::size_t before = numbers.size();
  std::size_t at = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    std::uint64_t length = 0;
    int shift = 0;
    unsigned char b = 0x80;
    while (b & 0x80) {
      // Stops after nine bytes so the length fits in 63 bits; a continuation bit still set then
      // fails the split.
      if (at >= blob.size() || shift > 56) break;
      b = static_cast<unsigned char>(blob[at++]);
      length |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      shift += 7;
    }
    if ((b & 0x80) || length > blob.size() - at) {
      numbers.resize(before);
      return false;
    }
    numbers.push_back(blob.substr(at, static_cast<std::size_t>(length)));
    at += static_cast<std::size_t>(length);
  }
  // Leftover bytes mean the count was wrong, so everything appended is undone.
  if (at != blob.size()) {
    numbers.resize(before);
    return false;
  }
  return true;
}

}  // namespace pelmora::checking

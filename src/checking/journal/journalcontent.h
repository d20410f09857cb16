#pragma once
// A journal (journalformat.h) read back: its head (the time of the run, the account, the folder
// a start wrote it into) and, when asked for, its list and answers.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmora::platform {
class JournalDb;
}

namespace pelmora::checking {

struct JournalContent {
  // The head.
  std::string stamp;    // the time of the run as the journal holds it (unchecked)
  std::string account;  // GBK; empty in a journal of an earlier version
  std::string kept;     // the folder a start wrote it into and kept it for; empty when none

  // The rows: the numbers in list order (views into the blobs, which stay where they are) and
  // each row's answer cells as ids into `texts` (0 is the empty text).
  std::deque<std::string> blobs;
  std::vector<std::string_view> numbers;
  std::vector<std::uint32_t> carriers;
  std::vector<std::uint32_t> statuses;
  std::deque<std::string> texts{std::string()};  // a deque: views of them stay valid
  // The rows whose query went out and was not answered.
  std::vector<std::int64_t> unanswered;

  // Of the rows: how many show one of the six status words, and how many of the others were sent
  // without an answer (may have been charged).
  std::int64_t WithStatus() const;
  std::int64_t MaybeCharged() const;
  // Whether row `row` shows one of the six status words.
  bool HasStatus(std::size_t row) const;
  // The result file of each status text (StatusIndexOf), by id.
  std::vector<unsigned char> FileOfText() const;
};

// What reading found: rows; no rows (a copy that ended before its first commit); a content that
// is no journal's; or a read that failed (why in the database's error()).
enum class JournalRead { Rows, Empty, Damaged, Failed };

// Reads the head; Rows when there is one.
JournalRead ReadJournalHead(platform::JournalDb& db, JournalContent& content);
// Reads the head, the list and the answers: their status cells, and with `carriers` their
// carrier cells too.
JournalRead ReadJournal(platform::JournalDb& db, JournalContent& content, bool carriers = true);

}  // namespace pelmora::checking

/*
 * Turns a journal's tables into a JournalContent and counts its rows by status. ReadJournalHead
 * lists the tables and reads the single-row head tables and the unanswered rows; ReadJournal calls
 * it first, then splits the list chunks into number views held in `blobs` and maps each cell's
 * text to a shared id in `texts`. The status counts go through FileOfText, which turns each text
 * id into its result-file index, so each distinct text is looked up once rather than once per row.
 */
#include "checking/journal/journalcontent.h"

#include "checking/journal/journalformat.h"
#include "checking/list/statuscode.h"
#include "platform/journaldb.h"

namespace pelmora::checking {

using platform::JournalDb;
using platform::JournalRow;

std::vector<unsigned char> JournalContent::FileOfText() const {
  std::vector<unsigned char> files;
  // One entry per distinct text, indexed by the same ids that `statuses` and `carriers` hold.
  files.reserve(texts.size());
  for (const std::string& text : texts)
    files.push_back(static_cast<unsigned char>(StatusIndexOf(text)));
  return files;
}

bool JournalContent::HasStatus(std::size_t row) const {
  // A row past the end of `statuses` counts as having no status rather than being an error.
  return row < statuses.size() && StatusIndexOf(texts[statuses[row]]) != kNoResult;
}

std::int64_t JournalContent::WithStatus() const {
  const std::vector<unsigned char> files = FileOfText();
  std::int64_t count = 0;
  for (const std::uint32_t status : statuses) count += files[status] != kNoResult;
  return count;
}

std::int64_t JournalContent::MaybeCharged() const {
  std::int64_t count = 0;
  // Row numbers come from the file, so a negative one or one past the list is skipped instead of
  // indexing out of range.
  for (const std::int64_t row : unanswered)
    count += row >= 0 && static_cast<std::uint64_t>(row) < numbers.size() &&
             !HasStatus(static_cast<std::size_t>(row));
  return count;
}

JournalRead ReadJournalHead(JournalDb& db, JournalContent& content) {
  std::vector<std::string> tables;
  if (!db.Query("SELECT name FROM sqlite_schema WHERE type = 'table'", [&](const JournalRow& row) {
        // Keeps at most seven names: seven already exceed the six a journal may hold, so
        // IsJournalTables rejects them without reading the rest.
        tables.emplace_back(row.Bytes(0));
        return tables.size() <= 6;
      }))
    return JournalRead::Failed;
  if (tables.empty()) return JournalRead::Empty;  // ended before its first commit
  if (!IsJournalTables(tables)) return JournalRead::Damaged;
  const auto has = [&tables](const char* name) {
    for (const std::string& table : tables)
      if (table == name) return true;
    return false;
  };
  const auto first = [&db](const char* sql, std::string& into) {
    // Takes the first row only; with no row, `into` keeps its earlier value.
    return db.Query(sql, [&into](const JournalRow& row) {
      into.assign(row.Bytes(0));
      return false;
    });
  };
  if (!first("SELECT started FROM run WHERE id = 1", content.stamp)) return JournalRead::Failed;
  if (has("account") && !first("SELECT name FROM account WHERE id = 1", content.account))
    return JournalRead::Failed;
  if (has("kept") && !first("SELECT folder FROM kept WHERE id = 1", content.kept))
    return JournalRead::Failed;
  if (has("unanswered") && !db.Query("SELECT row FROM unanswered", [&](const JournalRow& row) {
        content.unanswered.push_back(row.Int(0));
        return true;
      }))
    return JournalRead::Failed;
  return JournalRead::Rows;
}

JournalRead ReadJournal(JournalDb& db, JournalContent& content, bool carriers) {
  if (const JournalRead head = ReadJournalHead(db, content); head != JournalRead::Rows) return head;
  std::int64_t rows = 0;
  bool whole = true;
  if (!db.Query("SELECT first, count, numbers FROM list ORDER BY first",
                [&](const JournalRow& row) {
                  const std::string& blob = content.blobs.emplace_back(row.Bytes(2));
                  // Chunks come ordered by `first`, and each must start where the previous ended
                  // and split into exactly its count: chunks (0,3) and (3,2) give 5 rows, while
                  // (0,3) then (4,2) stops the read as Damaged.
                  whole = row.Int(0) == rows && SplitNumbers(blob, row.Int(1), content.numbers);
                  rows += row.Int(1);
                  return whole;
                }))
    return JournalRead::Failed;
  if (!whole) return JournalRead::Damaged;
  // A head without any list rows is treated like a journal that never committed.
  if (rows == 0) return JournalRead::Empty;
  if (carriers) content.carriers.assign(content.numbers.size(), 0);
  content.statuses.assign(content.numbers.size(), 0);
  // Few distinct texts (places, carriers, status words): each kept once, looked up without a
  // copy.
  std::unordered_map<std::string_view, std::uint32_t> ids{{std::string_view(), 0}};
  const auto id = [&](std::string_view text) {
    if (const auto at = ids.find(text); at != ids.end()) return at->second;
    const auto added = static_cast<std::uint32_t>(content.texts.size());
    ids.emplace(content.texts.emplace_back(text), added);
    return added;
  };
  const char* sql =
      carriers ? "SELECT row, status, carrier FROM cells" : "SELECT row, status FROM cells";
  if (!db.Query(sql, [&](const JournalRow& row) {
        const std::int64_t index = row.Int(0);
        // Cells rows outside the listed rows are ignored.
        if (index >= 0 && index < rows) {
          content.statuses[static_cast<std::size_t>(index)] = id(row.Bytes(1));
          if (carriers) content.carriers[static_cast<std::size_t>(index)] = id(row.Bytes(2));
        }
        return true;
      }))
    return JournalRead::Failed;
  return JournalRead::Rows;
}

}  // namespace pelmora::checking

#pragma once
// The journal of a query run as its file holds it. Each running copy of the program that has
// started a run keeps one journal file beside the program,
// "pelmora-journal-<yyyyMMdd-HHmmss>-<process id>.sqlite" (the local time of its first run; "-2",
// "-3", ... before ".sqlite" should the name be taken), an SQLite database of these tables:
//
//   run(id, started)              one row: the time in the name, "yyyyMMdd-HHmmss"
//   list(first, count, numbers)   the numbers of rows first to first + count - 1 of the list as
//                                 the run queries it, as one blob: for each row a LEB128 length
//                                 and the number's bytes. A second run over a longer list adds
//                                 the rows after the last ones listed, so the chunks follow each
//                                 other from row 0 without gaps.
//   cells(row, carrier, status)   the "运营商" and "状态" cells (GBK bytes) an answer last wrote
//                                 into the row
//   account(id, name)             one row: the account (GBK) the run was made with; never its
//                                 password
//   unanswered(row)               the rows whose query went out and was not answered (given up,
//                                 or in flight when the program ended): they may have been
//                                 charged
//   kept(id, folder)              one row once a start has written the journal into its folder
//                                 "恢复-…" and kept it for going on (the folder's name, GBK)
//
// The first three tables are all that journals of earlier versions hold: such a journal has no
// account and is brought back and removed as before. The others are made with a journal's first
// commit, and made where missing (CREATE TABLE IF NOT EXISTS) before a journal is written again.
//
// A journal that cannot be read is renamed "<name without .sqlite>.damaged" (its WAL, if any,
// "...damaged-wal"), which no start takes for a journal again.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::checking {

inline constexpr std::string_view kJournalPrefix = "pelmora-journal-";
inline constexpr std::string_view kJournalSuffix = ".sqlite";
inline constexpr std::string_view kDamagedSuffix = ".damaged";

// The tables every journal holds, created with the journal's first commit.
inline constexpr const char* kJournalSchema =
    "CREATE TABLE run(id INTEGER PRIMARY KEY, started TEXT NOT NULL);"
    "CREATE TABLE list(first INTEGER PRIMARY KEY, count INTEGER NOT NULL, numbers BLOB NOT NULL);"
    "CREATE TABLE cells(row INTEGER PRIMARY KEY, carrier BLOB NOT NULL, status BLOB NOT NULL);";
// The tables for going on, created with the first commit of a new journal and before an older
// one is written again.
inline constexpr const char* kGoingOnSchema =
    "CREATE TABLE IF NOT EXISTS account(id INTEGER PRIMARY KEY, name BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS unanswered(row INTEGER PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS kept(id INTEGER PRIMARY KEY, folder BLOB NOT NULL);";
// Whether a journal with these tables is one: the first three, and any of the others.
bool IsJournalTables(const std::vector<std::string>& tables);

// `time` in local time as "yyyyMMdd-HHmmss".
std::string TimeStamp(std::time_t time);
// Whether `stamp` can stand in a folder name: digits and "-" only, 1 to 32 of them.
bool IsTimeStamp(std::string_view stamp);

// The journal name for a run started at `stamp` by process `pid`; `take` > 1 adds "-<take>".
std::string JournalName(std::string_view stamp, long pid, int take);
// Whether a directory entry is named as a journal.
bool IsJournalName(std::string_view name);

// Appends a number to a list blob.
void AppendNumber(std::string& blob, std::string_view number);
// Appends the `count` numbers of a list blob to `numbers`, as views into it; false (appending
// nothing) unless the blob holds exactly `count` numbers.
bool SplitNumbers(std::string_view blob, std::int64_t count,
                  std::vector<std::string_view>& numbers);

}  // namespace pelmora::checking

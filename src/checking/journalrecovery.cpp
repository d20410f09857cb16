#include "checking/journalrecovery.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <set>
#include <string_view>

#include "checking/export.h"
#include "checking/journalformat.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/journaldb.h"

namespace pelmora::checking {
namespace {

using platform::JournalDb;
using platform::JournalRow;
using platform::NativePath;

// A journal read whole: its start time, the numbers of its list in row order (views into the
// blobs, which stay where they are), and the result file each row goes into.
struct Content {
  std::string stamp;
  std::deque<std::string> blobs;
  std::vector<std::string_view> numbers;
  std::vector<unsigned char> files;
};

// Rows to bring back; no rows; a content that is no journal's; or a read that failed (why in the
// database's error()).
enum class Read { Rows, Empty, Damaged, Failed };

Read ReadJournal(JournalDb& db, Content& content) {
  std::set<std::string> tables;
  if (!db.Query("SELECT name FROM sqlite_schema WHERE type = 'table'", [&](const JournalRow& row) {
        tables.emplace(row.Bytes(0));
        return tables.size() <= 3;
      }))
    return Read::Failed;
  if (tables.empty()) return Read::Empty;  // ended before its first commit
  if (tables != std::set<std::string>{"cells", "list", "run"}) return Read::Damaged;
  if (!db.Query("SELECT started FROM run WHERE id = 1", [&](const JournalRow& row) {
        content.stamp.assign(row.Bytes(0));
        return false;
      }))
    return Read::Failed;
  std::int64_t rows = 0;
  bool whole = true;
  if (!db.Query("SELECT first, count, numbers FROM list ORDER BY first",
                [&](const JournalRow& row) {
                  const std::string& blob = content.blobs.emplace_back(row.Bytes(2));
                  whole = row.Int(0) == rows && SplitNumbers(blob, row.Int(1), content.numbers);
                  rows += row.Int(1);
                  return whole;
                }))
    return Read::Failed;
  if (!whole) return Read::Damaged;
  if (rows == 0) return Read::Empty;
  content.files.assign(content.numbers.size(), static_cast<unsigned char>(kNoResult));
  if (!db.Query("SELECT row, status FROM cells", [&](const JournalRow& row) {
        const std::int64_t index = row.Int(0);
        if (index >= 0 && index < rows)
          content.files[static_cast<std::size_t>(index)] =
              static_cast<unsigned char>(StatusIndexOf(row.Bytes(1)));
        return true;
      }))
    return Read::Failed;
  return Read::Rows;
}

NativePath In(const NativePath& directory, std::string_view name) {
  return NativePath::FromBytes(directory.bytes() + "/" + std::string(name));
}

std::string ShownName(std::string_view name) {
  return NativePath::FromBytes(std::string(name)).ToGbk();
}

// Makes "恢复-<stamp>", or the first of "恢复-<stamp>-2", "-3", ... that is free; its GBK name in
// `folder`. 0 or an errno value.
int MakeFolder(const NativePath& directory, const std::string& stamp, std::string& folder,
               NativePath& path) {
  int error = EEXIST;
  for (int take = 1; take <= 1000 && error == EEXIST; ++take) {
    folder = "\xBB\xD6\xB8\xB4-" + stamp;  // 恢复-
    if (take > 1) folder += '-' + std::to_string(take);
    path = directory / platform::GbkToQString(folder);
    error = platform::MakeDirectory(path);
  }
  return error;
}

void MoveAside(JournalDb& db, const NativePath& directory, std::string_view name,
               const std::vector<std::string>& entries, JournalRecovery& out) {
  const std::string stem(name.substr(0, name.size() - kJournalSuffix.size()));
  std::string to = stem + std::string(kDamagedSuffix);
  for (int take = 2; std::find(entries.begin(), entries.end(), to) != entries.end(); ++take)
    to = stem + std::string(kDamagedSuffix) + '-' + std::to_string(take);
  const bool moved = db.MoveAside(In(directory, to));
  out.damaged.push_back({ShownName(name), moved ? ShownName(to) : std::string()});
}

void RecoverOne(const NativePath& directory, std::string_view name,
                const std::vector<std::string>& entries, JournalRecovery& out) {
  JournalDb::Claim claim;
  int error = 0;
  const auto db = JournalDb::Open(In(directory, name), claim, error);
  if (!db) {
    // Held by a running copy, or gone meanwhile; or not to be opened now, which is told.
    if (claim == JournalDb::Claim::Failed) out.kept.push_back({ShownName(name), error});
    return;
  }
  Content content;
  const Read read = ReadJournal(*db, content);
  if (read == Read::Empty) {
    db->Remove();
    return;
  }
  // What may pass leaves the journal as it is, for the next start; anything else that cannot be
  // read will not be read later either.
  if (read == Read::Failed && db->mayPass()) {
    out.kept.push_back({ShownName(name), db->error()});
    return;
  }
  if (read != Read::Rows) {
    MoveAside(*db, directory, name, entries, out);
    return;
  }
  ResultTexts texts;
  std::int64_t withStatus = 0;
  for (std::size_t row = 0; row < content.numbers.size(); ++row) {
    AddResult(texts, content.files[row], content.numbers[row]);
    withStatus += content.files[row] != kNoResult;
  }
  // The time of the run, from the journal, else from its name.
  std::string stamp = content.stamp;
  if (!IsTimeStamp(stamp)) stamp = std::string(name.substr(kJournalPrefix.size(), 15));
  if (!IsTimeStamp(stamp)) stamp = TimeStamp(std::time(nullptr));
  std::string folder;
  NativePath path;
  if (const int error = MakeFolder(directory, stamp, folder, path); error != 0) {
    out.unwritten.push_back({folder, error});
    return;
  }
  const ExportOutcome outcome = WriteResultFiles(texts, path);
  if (!outcome.AllWritten()) {
    // Not half a folder: the journal stays, and the next start tries again.
    for (std::size_t k = 0; k < kResultFileCount; ++k)
      platform::RemoveFile(ResultFilePath(path, k));
    platform::RemoveDirectory(path);
    out.unwritten.push_back({folder, outcome.failures.front().error});
    return;
  }
  db->Remove();
  out.brought.push_back({folder, static_cast<std::int64_t>(content.numbers.size()), withStatus});
}

}  // namespace

JournalRecovery RecoverJournals(const NativePath& directory) {
  JournalRecovery out;
  std::vector<std::string> entries = platform::DirectoryEntries(directory);
  std::sort(entries.begin(), entries.end());
  // The side files of journals removed by a copy that ended before they were.
  for (const std::string_view entry : entries)
    for (const std::string_view side : {"-wal", "-journal", "-shm"}) {
      if (entry.size() <= side.size() || entry.substr(entry.size() - side.size()) != side) continue;
      const std::string_view stem = entry.substr(0, entry.size() - side.size());
      if (IsJournalName(stem) && !std::binary_search(entries.begin(), entries.end(), stem))
        JournalDb::RemoveLeftovers(In(directory, stem));
    }
  for (const std::string& entry : entries)
    if (IsJournalName(entry)) RecoverOne(directory, entry, entries, out);
  return out;
}

}  // namespace pelmora::checking

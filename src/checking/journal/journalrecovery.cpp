#include "checking/journal/journalrecovery.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "checking/journal/journalcontent.h"
#include "checking/journal/journalformat.h"
#include "checking/list/export.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/journaldb.h"

namespace pelmora::checking {
namespace {

using platform::JournalDb;
using platform::JournalRow;
using platform::NativePath;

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

// A journal a start kept for going on, held.
struct Kept {
  std::unique_ptr<JournalDb> db;
  JournalContent head;
};

void RecoverOne(const NativePath& directory, std::string_view name,
                const std::vector<std::string>& entries, JournalRecovery& out,
                std::vector<Kept>& keptForGoingOn) {
  JournalDb::Claim claim;
  int error = 0;
  auto db = JournalDb::Open(In(directory, name), claim, error);
  if (!db) {
    // Held by a running copy, or gone meanwhile; or not to be opened now, which is told.
    if (claim == JournalDb::Claim::Failed) out.kept.push_back({ShownName(name), error});
    return;
  }
  JournalContent content;
  JournalRead read = ReadJournalHead(*db, content);
  // Written into its folder by an earlier start and kept for going on: not written again.
  if (read == JournalRead::Rows && !content.account.empty() && !content.kept.empty()) {
    keptForGoingOn.push_back({std::move(db), std::move(content)});
    return;
  }
  if (read == JournalRead::Rows) {
    content = JournalContent();
    read = ReadJournal(*db, content, /*carriers=*/false);
  }
  if (read == JournalRead::Empty) {
    db->Remove();
    return;
  }
  // What may pass leaves the journal as it is, for the next start; anything else that cannot be
  // read will not be read later either.
  if (read == JournalRead::Failed && db->mayPass()) {
    out.kept.push_back({ShownName(name), db->error()});
    return;
  }
  if (read != JournalRead::Rows) {
    MoveAside(*db, directory, name, entries, out);
    return;
  }
  ResultTexts texts;
  std::int64_t withStatus = 0;
  const std::vector<unsigned char> files = content.FileOfText();
  for (std::size_t row = 0; row < content.numbers.size(); ++row) {
    const unsigned char file = files[content.statuses[row]];
    AddResult(texts, file, content.numbers[row]);
    withStatus += file != kNoResult;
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
  out.brought.push_back({folder, static_cast<std::int64_t>(content.numbers.size()), withStatus});
  // A run made with an account and cut short with rows left is kept for going on, marked as
  // written into its folder; any other is done.
  const bool rowsLeft = withStatus < static_cast<std::int64_t>(content.numbers.size());
  if (!content.account.empty() && rowsLeft && db->Execute(kGoingOnSchema) &&
      db->Run("INSERT OR REPLACE INTO kept VALUES(1, ?)", {std::string_view(folder)})) {
    content.kept = folder;
    keptForGoingOn.push_back({std::move(db), std::move(content)});
    return;
  }
  db->Remove();
}

}  // namespace

JournalRecovery RecoverJournals(const NativePath& directory) {
  return RecoverJournals(directory, platform::DirectoryEntries(directory));
}

JournalRecovery RecoverJournals(const NativePath& directory, std::vector<std::string> entries) {
  JournalRecovery out;
  std::sort(entries.begin(), entries.end());
  // The side files of journals removed by a copy that ended before they were.
  for (const std::string_view entry : entries)
    for (const std::string_view side : {"-wal", "-journal", "-shm"}) {
      if (entry.size() <= side.size() || entry.substr(entry.size() - side.size()) != side) continue;
      const std::string_view stem = entry.substr(0, entry.size() - side.size());
      if (IsJournalName(stem) && !std::binary_search(entries.begin(), entries.end(), stem))
        JournalDb::RemoveLeftovers(In(directory, stem));
    }
  std::vector<Kept> keptForGoingOn;
  for (const std::string& entry : entries)
    if (IsJournalName(entry)) RecoverOne(directory, entry, entries, out, keptForGoingOn);
  // The newest run kept for going on is offered; the others are done, each in its folder.
  std::sort(keptForGoingOn.begin(), keptForGoingOn.end(),
            [](const Kept& a, const Kept& b) { return a.head.stamp < b.head.stamp; });
  if (!keptForGoingOn.empty()) {
    Kept& newest = keptForGoingOn.back();
    out.resumable =
        std::make_shared<ResumableRun>(std::move(newest.db), newest.head.account, newest.head.kept);
    keptForGoingOn.pop_back();
  }
  for (Kept& other : keptForGoingOn) other.db->Remove();
  return out;
}

}  // namespace pelmora::checking

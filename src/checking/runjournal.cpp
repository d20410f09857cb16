#include "checking/runjournal.h"

#include <unistd.h>

#include <QString>
#include <cerrno>
#include <string>

#include "checking/journalformat.h"
#include "checking/numberstore.h"
#include "platform/journaldb.h"

namespace pelmora::checking {
namespace {

// The WAL is copied into the database file once it holds this many pages (4 KiB each), after
// an answer's commit (never on the click that starts a run).
constexpr int kCheckpointPages = 1000;

}  // namespace

RunJournal::RunJournal(platform::NativePath directory) : directory_(std::move(directory)) {}

RunJournal::~RunJournal() = default;

bool RunJournal::Open() {
  const std::string stamp = TimeStamp(std::time(nullptr));
  int error = 0;
  for (int take = 1; take <= 100 && !db_; ++take) {
    const std::string name = JournalName(stamp, static_cast<long>(::getpid()), take);
    db_ = platform::JournalDb::Create(directory_ / QString::fromLatin1(name), error);
    if (!db_ && error != EEXIST) break;
  }
  if (!db_) {
    Fail(error);
    return false;
  }
  if (db_->Execute("BEGIN") && db_->Execute(kJournalSchema) &&
      db_->Run("INSERT INTO run VALUES(1, ?)", {std::string_view(stamp)}))
    return true;
  Fail(db_->error());
  db_->Execute("ROLLBACK");
  return false;
}

void RunJournal::RunStarted(const NumberStore& rows, int rowCount) {
  const std::lock_guard lock(mutex_);
  ++changes_;
  if (failed_ || rowCount <= listed_) return;
  // A new journal's tables and its first rows are one commit.
  if (db_ ? !db_->Execute("BEGIN") : !Open()) {
    if (db_) Fail(db_->error());
    return;
  }
  std::string blob;
  blob.reserve(static_cast<std::size_t>(rowCount - listed_) * 12);
  rows.ForEachCell(listed_, rowCount, kNumberColumn,
                   [&blob](std::string_view number) { AppendNumber(blob, number); });
  if (db_->Run("INSERT INTO list VALUES(?, ?, ?)",
               {std::int64_t{listed_}, std::int64_t{rowCount - listed_}, std::string_view(blob)}) &&
      db_->Execute("COMMIT")) {
    listed_ = rowCount;
    return;
  }
  Fail(db_->error());
  db_->Execute("ROLLBACK");
}

void RunJournal::CellsWritten(int row, std::string_view carrier, std::string_view status) {
  const std::lock_guard lock(mutex_);
  ++changes_;
  if (failed_ || !db_ || row < 0 || row >= listed_) return;
  if (!db_->Run("INSERT OR REPLACE INTO cells VALUES(?, ?, ?)",
                {std::int64_t{row}, carrier, status}) ||
      (db_->walPages() >= kCheckpointPages && !db_->Checkpoint()))
    Fail(db_->error());
}

std::uint64_t RunJournal::changes() const {
  const std::lock_guard lock(mutex_);
  return changes_;
}

void RunJournal::Saved(std::uint64_t changesWhenStarted) {
  const std::lock_guard lock(mutex_);
  if (changes_ != changesWhenStarted) return;
  // A journal that could not be removed stays for the next start to bring back.
  if (db_) db_->Remove();
  db_.reset();
  listed_ = 0;
  failed_ = false;
}

void RunJournal::Fail(int error) {
  if (failed_) return;
  failed_ = true;
  failure_ = error != 0 ? error : EIO;
}

int RunJournal::TakeFailure() {
  const std::lock_guard lock(mutex_);
  const int error = failure_;
  failure_ = 0;
  return error;
}

platform::NativePath RunJournal::path() const {
  const std::lock_guard lock(mutex_);
  return db_ ? db_->path() : platform::NativePath();
}

}  // namespace pelmora::checking

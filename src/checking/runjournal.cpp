#include "checking/runjournal.h"

#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

#include "checking/journalformat.h"
#include "checking/numberstore.h"
#include "platform/journaldb.h"
#include "platform/threads.h"

namespace pelmora::checking {
namespace {

// The WAL is copied into the database file once it holds this many pages (4 KiB each), after
// an answer's commit (never on the click that starts a run).
constexpr int kCheckpointPages = 1000;
// A run's list is journaled in rows of this many numbers each.
constexpr int kChunkRows = 1 << 16;

}  // namespace

RunJournal::RunJournal(platform::NativePath directory, std::string account)
    : directory_(std::move(directory)), account_(std::move(account)) {}

// Waits for the lists still being written.
RunJournal::~RunJournal() {
  std::unique_lock lock(mutex_);
  listsWritten_.wait(lock, [this] { return listsWriting_ == 0; });
}

bool RunJournal::Open() {
  stamp_ = TimeStamp(std::time(nullptr));
  int error = 0;
  for (int take = 1; take <= 100 && !db_; ++take) {
    const std::string name = JournalName(stamp_, static_cast<long>(::getpid()), take);
    db_ = platform::JournalDb::Create(directory_ / QString::fromLatin1(name), error);
    if (!db_ && error != EEXIST) break;
  }
  if (!db_) Fail(error);
  return db_ != nullptr;
}

void RunJournal::RunStarted(const std::shared_ptr<const NumberStore>& rows, int rowCount) {
  {
    const std::lock_guard lock(mutex_);
    ++changes_;
    // The file is made here, so that a folder that cannot be written is told at once.
    if (failed_ || rowCount <= promised_ || (!db_ && !Open())) return;
    promised_ = rowCount;
    ++listsWriting_;
  }
  const std::function<void()> write = [this, rows, rowCount] {
    WriteList(*rows, rowCount);
    const std::lock_guard lock(mutex_);
    --listsWriting_;
    listsWritten_.notify_all();
  };
  // Without a thread (the system has none to give) the list is written before the run starts.
  if (!platform::StartThread("pelmora-journal", write)) write();
}

void RunJournal::WriteList(const NumberStore& rows, int rowCount) {
  const std::lock_guard writing(writer_);  // one list after the other
  int from = 0;
  {
    const std::lock_guard lock(mutex_);
    if (failed_ || rowCount <= listed_) return;
    from = listed_;
  }
  // While lists are being written nothing else uses the database: CellsWritten, Saved and the
  // journal's end wait for them. The list goes straight into the database file, with a rollback
  // journal to keep the commit whole: written once, not into the WAL and again into the
  // database at the next checkpoint (which an answer would wait for). A new journal's tables
  // come with its first rows.
  bool ok = db_->Execute("PRAGMA journal_mode=DELETE") && db_->Execute("BEGIN") &&
            (from > 0 || (db_->Execute(kJournalSchema) && db_->Execute(kGoingOnSchema) &&
                          db_->Run("INSERT INTO run VALUES(1, ?)", {std::string_view(stamp_)}) &&
                          (account_.empty() || db_->Run("INSERT INTO account VALUES(1, ?)",
                                                        {std::string_view(account_)}))));
  // In chunks of rows, through one buffer: no large allocation.
  std::string chunk;
  for (int first = from; ok && first < rowCount; first += kChunkRows) {
    const int count = std::min(kChunkRows, rowCount - first);
    chunk.clear();
    rows.ForEachCell(first, first + count, kNumberColumn,
                     [&chunk](std::string_view number) { AppendNumber(chunk, number); });
    ok = db_->Run("INSERT INTO list VALUES(?, ?, ?)",
                  {std::int64_t{first}, std::int64_t{count}, std::string_view(chunk)});
  }
  ok = ok && db_->Execute("COMMIT");
  if (!ok) db_->Execute("ROLLBACK");
  // Answers are committed to the WAL again.
  ok = ok && db_->Execute("PRAGMA journal_mode=WAL");
  const std::lock_guard lock(mutex_);
  if (ok)
    listed_ = rowCount;
  else
    Fail(db_->error());
}

void RunJournal::CellsWritten(int row, std::string_view carrier, std::string_view status) {
  std::unique_lock lock(mutex_);
  ++changes_;
  listsWritten_.wait(lock, [this] { return listsWriting_ == 0; });
  if (failed_ || !db_ || row < 0 || row >= listed_) return;
  // The row is answered: it leaves the rows sent without an answer in the same commit.
  const bool ok = db_->Execute("BEGIN") && WriteMarks() &&
                  db_->Run("INSERT OR REPLACE INTO cells VALUES(?, ?, ?)",
                           {std::int64_t{row}, carrier, status}) &&
                  db_->Run("DELETE FROM unanswered WHERE row = ?", {std::int64_t{row}}) &&
                  db_->Execute("COMMIT");
  if (!ok) {
    // Why it failed, not what the rollback says.
    const int error = db_->error();
    db_->Execute("ROLLBACK");
    Fail(error);
    return;
  }
  if (db_->walPages() >= kCheckpointPages && !db_->Checkpoint()) Fail(db_->error());
}

bool RunJournal::WriteMarks() {
  for (const auto& [row, open] : marks_)
    if (row >= 0 && row < listed_ &&
        !(open ? db_->Run("INSERT OR IGNORE INTO unanswered VALUES(?)", {std::int64_t{row}})
               : db_->Run("DELETE FROM unanswered WHERE row = ?", {std::int64_t{row}})))
      return false;
  marks_.clear();
  return true;
}

void RunJournal::QueryOpen(int row, bool open) {
  const std::lock_guard lock(mutex_);
  if (failed_ || !db_) return;
  marks_.emplace_back(row, open);
  // A list being written has the database: the mark goes with the next commit.
  if (listsWriting_ > 0) return;
  // Written through to the file, not flushed: the next answer's commit flushes it with its own.
  const bool ok = db_->Execute("PRAGMA synchronous=NORMAL") && db_->Execute("BEGIN") &&
                  WriteMarks() && db_->Execute("COMMIT");
  const int error = db_->error();
  if (!ok) db_->Execute("ROLLBACK");
  if (!db_->Execute("PRAGMA synchronous=FULL")) Fail(db_->error());
  if (!ok) Fail(error);
}

bool RunJournal::Adopt(std::unique_ptr<platform::JournalDb> db, std::string stamp, int rows) {
  std::unique_lock lock(mutex_);
  listsWritten_.wait(lock, [this] { return listsWriting_ == 0; });
  if (db_ || !db) return false;
  db_ = std::move(db);
  stamp_ = std::move(stamp);
  listed_ = rows;
  promised_ = rows;
  failed_ = false;
  marks_.clear();
  ++changes_;
  // A start after this one writes what the journal then holds into a folder of its own.
  if (!db_->Execute(kGoingOnSchema) || !db_->Execute("DELETE FROM kept")) Fail(db_->error());
  return true;
}

std::uint64_t RunJournal::changes() const { return changes_; }

void RunJournal::Saved(std::uint64_t changesWhenStarted) {
  std::unique_lock lock(mutex_);
  listsWritten_.wait(lock, [this] { return listsWriting_ == 0; });
  if (changes_ != changesWhenStarted) return;
  // A journal that could not be removed stays for the next start to bring back.
  if (db_) db_->Remove();
  db_.reset();
  listed_ = 0;
  promised_ = 0;
  failed_ = false;
  marks_.clear();
}

void RunJournal::Fail(int error) {
  if (failed_) return;
  failed_ = true;
  failure_ = error != 0 ? error : EIO;
}

int RunJournal::TakeFailure() { return failure_.exchange(0); }

platform::NativePath RunJournal::path() const {
  std::unique_lock lock(mutex_);
  listsWritten_.wait(lock, [this] { return listsWriting_ == 0; });
  return db_ ? db_->path() : platform::NativePath();
}

}  // namespace pelmora::checking

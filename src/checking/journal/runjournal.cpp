#include "checking/journal/runjournal.h"

#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "checking/journal/journalformat.h"
#include "checking/list/numberstore.h"
#include "platform/journaldb.h"
#include "platform/threads.h"

namespace pelmora::checking {
namespace {

// The WAL is copied into the database file once it holds this many pages (4 KiB each), after
// an answer's commit (never on the click that starts a run).
constexpr int kCheckpointPages = 1000;
// A run's list is journaled in rows of this many numbers each.
constexpr int kChunkRows = 1 << 16;
// How long the journal's thread waits for the next task before it ends.
constexpr std::chrono::seconds kLinger{5};

}  // namespace

RunJournal::RunJournal(platform::NativePath directory, std::string account)
    : directory_(std::move(directory)), account_(std::move(account)) {}

// Waits for everything told to be written, and for the journal's thread to end.
RunJournal::~RunJournal() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  work_.notify_all();
  done_.wait(lock, [this] { return !working_; });
}

std::uint64_t RunJournal::Tell(std::function<void()> task, bool answer) {
  std::uint64_t number = 0;
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    number = ++told_;
    if (answer) lastAnswer_ = number;
    if (working_) {
      work_.notify_one();
      return number;
    }
    working_ = true;
  }
  // Without a thread (the system has none to give) the caller writes it.
  if (!platform::StartThread("pelmora-journal", [this] { Work(true); })) Work(false);
  return number;
}

void RunJournal::Work(bool linger) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The thread stays a while for the next task: during a run an answer comes every second or
    // so.
    if (tasks_.empty() && (!linger || !work_.wait_for(lock, kLinger, [this] {
          return closing_ || !tasks_.empty();
        }) || tasks_.empty()))  // none came, or the journal is closing
      break;
    const std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
    ++ran_;
    done_.notify_all();
    // Told when it has caught up, and at once when it failed.
    const bool failedNow = std::exchange(failedNow_, false);
    if (written_ && (tasks_.empty() || failedNow)) {
      lock.unlock();
      written_();
      lock.lock();
    }
  }
  working_ = false;
  done_.notify_all();
}

void RunJournal::WaitFor(std::uint64_t number) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this, number] { return ran_ >= number; });
}

void RunJournal::Flush() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return ran_ == told_; });
}

bool RunJournal::AnswersWritten() const {
  const std::lock_guard lock(mutex_);
  return ran_ >= lastAnswer_;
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
  ++changes_;
  Tell([this, rows, rowCount] {
    if (failed_ || rowCount <= listed_ || (!db_ && !Open())) return;
    WriteList(*rows, rowCount);
  });
}

void RunJournal::WriteList(const NumberStore& rows, int rowCount) {
  const int from = listed_;
  // The list goes straight into the database file, with a rollback journal to keep the commit
  // whole: written once, not into the WAL and again into the database at the next checkpoint
  // (which an answer would wait for). A new journal's tables come with its first rows.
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
  if (ok)
    listed_ = rowCount;
  else
    Fail(db_->error());
}

void RunJournal::CellsWritten(int row, std::string_view carrier, std::string_view status) {
  ++changes_;
  Tell([this, row, carrier = std::string(carrier),
        status = std::string(status)] { WriteCells(row, carrier, status); },
       true);
}

void RunJournal::WriteCells(int row, const std::string& carrier, const std::string& status) {
  if (failed_ || !db_ || row < 0 || row >= listed_) return;
  // The row is answered: it leaves the rows sent without an answer in the same commit.
  const bool ok =
      db_->Execute("BEGIN") &&
      db_->Run("INSERT OR REPLACE INTO cells VALUES(?, ?, ?)",
               {std::int64_t{row}, std::string_view(carrier), std::string_view(status)}) &&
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

void RunJournal::QueryOpen(int row, bool open) {
  Tell([this, row, open] { WriteMark(row, open); }, true);
}

void RunJournal::WriteMark(int row, bool open) {
  if (failed_ || !db_ || row < 0 || row >= listed_) return;
  // Written through to the file, not flushed: the next answer's commit flushes it with its own.
  const bool ok =
      db_->Execute("PRAGMA synchronous=NORMAL") &&
      (open ? db_->Run("INSERT OR IGNORE INTO unanswered VALUES(?)", {std::int64_t{row}})
            : db_->Run("DELETE FROM unanswered WHERE row = ?", {std::int64_t{row}}));
  const int error = db_->error();
  if (!db_->Execute("PRAGMA synchronous=FULL")) Fail(db_->error());
  if (!ok) Fail(error);
}

bool RunJournal::Adopt(std::unique_ptr<platform::JournalDb> db, std::string stamp, int rows) {
  bool adopted = false;
  // The caller waits for the task: it may use the caller's own.
  WaitFor(Tell([this, &db, &stamp, rows, &adopted] {
    if (db_ || !db) return;
    db_ = std::move(db);
    stamp_ = std::move(stamp);
    listed_ = rows;
    failed_ = false;
    ++changes_;
    adopted = true;
    // A start after this one writes what the journal then holds into a folder of its own.
    if (!db_->Execute(kGoingOnSchema) || !db_->Execute("DELETE FROM kept")) Fail(db_->error());
  }));
  return adopted;
}

std::uint64_t RunJournal::changes() const { return changes_; }

void RunJournal::Saved(std::uint64_t changesWhenStarted) {
  Tell([this, changesWhenStarted] { Remove(changesWhenStarted); });
}

void RunJournal::Remove(std::uint64_t changesWhenStarted) {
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
  failedNow_ = true;
  failure_ = error != 0 ? error : EIO;
}

int RunJournal::TakeFailure() { return failure_.exchange(0); }

platform::NativePath RunJournal::path() {
  platform::NativePath path;
  WaitFor(Tell([this, &path] {
    if (db_) path = db_->path();
  }));
  return path;
}

}  // namespace pelmora::checking

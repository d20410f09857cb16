#include "platform/journaldb.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pelmora::platform {
namespace {

// Progress-handler calls (one per this many virtual machine steps) a statement of a file that
// was opened, not created, may take: a base, and one more for every kWorkBytes of the files.
constexpr int kStepsPerCall = 1000;
constexpr std::int64_t kBaseWork = 20000;
constexpr std::int64_t kWorkBytes = 64;

// Flushes the folder that holds `path`.
void FlushDirectory(const std::string& path) {
  const int fd = ::open(NativePath::FromBytes(path).Parent().bytes().c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// Whether a failure with SQLite's result `code` may pass by itself: a lack of memory, a file the
// system could not read or open, a lock another connection holds.
bool MayPass(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_NOMEM || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
         primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// An errno value for an SQLite result code; `system` is the errno of SQLite's last failed call.
int ErrnoOf(int code, int system) {
  switch (code & 0xFF) {
    case SQLITE_FULL:
      return ENOSPC;
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return EACCES;
    case SQLITE_READONLY:
      return system == EACCES || system == EPERM ? system : EROFS;
    case SQLITE_NOMEM:
      return ENOMEM;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return EBUSY;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      return system != 0 ? system : EIO;
    default:
      return EIO;
  }
}

}  // namespace

std::int64_t JournalRow::Int(int column) const { return sqlite3_column_int64(statement_, column); }

std::string_view JournalRow::Bytes(int column) const {
  const void* bytes = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  if (bytes == nullptr || size <= 0) return {};
  return {static_cast<const char*>(bytes), static_cast<std::size_t>(size)};
}

JournalDb::JournalDb(NativePath path, int lockFd, sqlite3* db)
    : path_(std::move(path)), lockFd_(lockFd), db_(db) {}

JournalDb::~JournalDb() { Close(); }

std::unique_ptr<JournalDb> JournalDb::Create(const NativePath& path, int& error) {
  if (!path.usable()) {
    error = EINVAL;
    return nullptr;
  }
  const int fd =
      ::open(path.bytes().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // A start that brings journals back takes an empty one it could lock for a left-over and
  // removes it: that one is not ours any more, and the caller tries another name.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
    ::close(fd);
    error = EEXIST;
    return nullptr;
  }
  auto journal = Opening(path, fd, true, error);
  if (!journal) ::unlink(path.bytes().c_str());  // nothing in it yet
  return journal;
}

std::unique_ptr<JournalDb> JournalDb::Open(const NativePath& path, Claim& claim, int& error) {
  claim = Claim::Failed;
  error = EINVAL;
  if (!path.usable()) return nullptr;
  const int fd =
      ::open(path.bytes().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = errno;
    if (errno == ENOENT || errno == ELOOP) claim = Claim::Gone;
    return nullptr;
  }
  struct stat held {};
  struct stat named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno;
    claim = errno == EWOULDBLOCK ? Claim::Held : Claim::Failed;
  } else if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) ||
             ::lstat(path.bytes().c_str(), &named) != 0 || named.st_dev != held.st_dev ||
             named.st_ino != held.st_ino) {
    claim = Claim::Gone;
  } else {
    auto journal = Opening(path, fd, false, error);
    if (journal) claim = Claim::Opened;
    return journal;
  }
  ::close(fd);
  return nullptr;
}

std::unique_ptr<JournalDb> JournalDb::Opening(const NativePath& path, int lockFd, bool created,
                                              int& error) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(path.bytes().c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (code != SQLITE_OK) {
    error = ErrnoOf(code, db ? sqlite3_system_errno(db) : 0);
    sqlite3_close(db);
    ::close(lockFd);
    return nullptr;
  }
  std::unique_ptr<JournalDb> journal(new JournalDb(path, lockFd, db));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_wal_hook(db, &JournalDb::OnCommit, journal.get());
  if (!created) {
    journal->workBound_ =
        kBaseWork + (SizeOf(path.bytes()) + SizeOf(path.bytes() + "-wal")) / kWorkBytes;
    sqlite3_progress_handler(db, kStepsPerCall, &JournalDb::OnProgress, journal.get());
  }
  // Exclusive locking before the first access to the WAL keeps its index in memory (no -shm).
  // A file opened to be read is taken as it is: a damaged one fails its first query.
  const bool ready = journal->Execute("PRAGMA locking_mode=EXCLUSIVE") &&
                     journal->Execute("PRAGMA synchronous=FULL; PRAGMA cell_size_check=ON");
  if (!ready && created) {
    error = journal->error();
    return nullptr;
  }
  return journal;
}

int JournalDb::OnCommit(void* self, sqlite3*, const char*, int pages) {
  static_cast<JournalDb*>(self)->walPages_ = pages;
  return SQLITE_OK;
}

int JournalDb::OnProgress(void* self) {
  auto* journal = static_cast<JournalDb*>(self);
  return --journal->workLeft_ < 0 ? 1 : 0;  // non-zero interrupts the statement
}

bool JournalDb::Failed(int code) {
  error_ = ErrnoOf(code, db_ ? sqlite3_system_errno(db_) : 0);
  mayPass_ = MayPass(code);
  return false;
}

bool JournalDb::Execute(const char* sql) {
  if (!db_) return Failed(SQLITE_MISUSE);
  workLeft_ = workBound_;
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return code == SQLITE_OK || Failed(code);
}

bool JournalDb::Run(const char* sql, std::initializer_list<Value> values) {
  if (!db_) return Failed(SQLITE_MISUSE);
  sqlite3_stmt*& statement = statements_[sql];
  int code = SQLITE_OK;
  if (!statement && (code = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement,
                                               nullptr)) != SQLITE_OK) {
    statements_.erase(sql);
    return Failed(code);
  }
  int index = 1;
  for (const Value& value : values) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      sqlite3_bind_int64(statement, index++, *number);
    } else {
      const std::string_view bytes = std::get<std::string_view>(value);
      // A blob of no bytes, not NULL.
      if (bytes.empty())
        sqlite3_bind_zeroblob(statement, index++, 0);
      else
        sqlite3_bind_blob64(statement, index++, bytes.data(), bytes.size(), SQLITE_STATIC);
    }
  }
  workLeft_ = workBound_;
  code = sqlite3_step(statement);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return code == SQLITE_DONE || code == SQLITE_ROW || Failed(code);
}

bool JournalDb::Query(const char* sql, const std::function<bool(const JournalRow&)>& row) {
  if (!db_) return Failed(SQLITE_MISUSE);
  sqlite3_stmt* statement = nullptr;
  workLeft_ = workBound_;
  int code = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
  if (code != SQLITE_OK) return Failed(code);
  const JournalRow columns(statement);
  while ((code = sqlite3_step(statement)) == SQLITE_ROW)
    if (!row(columns)) {
      code = SQLITE_DONE;
      break;
    }
  sqlite3_finalize(statement);
  return code == SQLITE_DONE || Failed(code);
}

bool JournalDb::Checkpoint() {
  if (!db_) return Failed(SQLITE_MISUSE);
  workLeft_ = workBound_;
  const int code =
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (code != SQLITE_OK) return Failed(code);
  walPages_ = 0;
  return true;
}

bool JournalDb::Remove() {
  const std::string& db = path_.bytes();
  const bool removed = ::unlink(db.c_str()) == 0 || errno == ENOENT;
  if (!removed) error_ = errno;
  if (removed) {
    for (const char* side : {"-wal", "-journal", "-shm"}) ::unlink((db + side).c_str());
    FlushDirectory(db);
  }
  Close();
  return removed;
}

bool JournalDb::MoveAside(const NativePath& to) {
  const std::string& db = path_.bytes();
  const bool moved = to.usable() && ::rename(db.c_str(), to.bytes().c_str()) == 0;
  if (!moved) error_ = to.usable() ? errno : EINVAL;
  if (moved) {
    for (const char* side : {"-wal", "-journal"})
      ::rename((db + side).c_str(), (to.bytes() + side).c_str());
    ::unlink((db + "-shm").c_str());
    FlushDirectory(db);
  }
  Close();
  return moved;
}

void JournalDb::RemoveLeftovers(const NativePath& path) {
  if (!path.usable()) return;
  const std::string& db = path.bytes();
  // A database file is made before its side files and removed before them: side files without
  // it are left over, or going with it right now.
  struct stat st {};
  if (::lstat(db.c_str(), &st) == 0 || errno != ENOENT) return;
  bool removed = false;
  for (const char* side : {"-wal", "-journal", "-shm"})
    removed = ::unlink((db + side).c_str()) == 0 || removed;
  if (removed) FlushDirectory(db);
}

void JournalDb::Close() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  // Only now: closing any descriptor of the file would also end SQLite's own locks on it.
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

}  // namespace pelmora::platform

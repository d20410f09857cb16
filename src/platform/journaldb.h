#pragma once
// Journal files: SQLite databases whose every commit is flushed to disk before it returns
// (synchronous=FULL), each held by one process at a time; in WAL mode once their user sets it
// ("PRAGMA journal_mode=WAL"), in SQLite's rollback-journal mode until then.
//
// A process holds a journal file through an exclusive lock (flock) on the database file, taken
// before SQLite opens it and let go only after SQLite has closed it. That lock, not SQLite's own
// locking, keeps processes apart: a journal file is opened only by the process that holds it, so
// a copy of the program never touches the journal of another one that runs. A file whose name
// went (removed or renamed) between the open and the lock is not taken.
//
// The database runs in exclusive locking mode, so SQLite keeps the WAL's index in memory and
// makes no "-shm" file; checkpoints are only those asked for (Checkpoint), which copy the WAL into
// the database file and empty it, and a close makes none. So at any moment the WAL holds exactly
// the commits since the last checkpoint, each after the other: a power cut that tears the WAL's
// tail loses the newest commits only, which fail their checksums and are dropped.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "platform/nativepath.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pelmora::platform {

// The columns of one result row of JournalDb::Query.
class JournalRow {
 public:
  explicit JournalRow(sqlite3_stmt* statement) : statement_(statement) {}
  std::int64_t Int(int column) const;
  // The column's bytes (a text or blob; empty for NULL), valid until the next row.
  std::string_view Bytes(int column) const;

 private:
  sqlite3_stmt* statement_;
};

class JournalDb {
 public:
  using Value = std::variant<std::int64_t, std::string_view>;

  // Creates the file `path`, which must not exist yet, holds it and opens it (nothing is written
  // into it yet). Null on failure, with an errno value in `error` (EEXIST when the name is
  // taken).
  static std::unique_ptr<JournalDb> Create(const NativePath& path, int& error);

  enum class Claim {
    Opened,  // held by this process now
    Held,    // another holder has it
    Gone,    // not there (any more), or not a regular file
    Failed,  // cannot be opened (no permission, ...)
  };
  // Holds and opens the existing file `path` unless another holder has it; when it cannot be
  // opened (Claim::Failed), why in `error` (an errno value). Reading a damaged file fails rather
  // than taking long: each statement's work is bounded by the file's size.
  static std::unique_ptr<JournalDb> Open(const NativePath& path, Claim& claim, int& error);

  JournalDb(const JournalDb&) = delete;
  JournalDb& operator=(const JournalDb&) = delete;
  // Closes the database (no checkpoint), then lets go of the file.
  ~JournalDb();

  // Runs statements without parameters.
  bool Execute(const char* sql);
  // Runs one statement (kept prepared, keyed by `sql`'s address) with `values` bound to its
  // parameters in order; outside an explicit transaction it is a commit of its own.
  bool Run(const char* sql, std::initializer_list<Value> values);
  // Runs a query and calls `row` for each result row until it returns false. True when the
  // query ran to its end (or `row` stopped it) without an error.
  bool Query(const char* sql, const std::function<bool(const JournalRow&)>& row);
  // Copies the WAL into the database file, flushes it and empties the WAL.
  bool Checkpoint();
  // Pages in the WAL after the last commit.
  int walPages() const { return walPages_; }
  // Why the last call that failed did: an errno value (ENOSPC for a full disk, EROFS or EACCES
  // for a file that cannot be written, ENOMEM, EBUSY for a lock another connection holds, EIO
  // for a damaged file or anything else).
  int error() const { return error_; }
  // Whether the last call that failed may succeed on a later try, the file being as it is: it
  // ran out of memory, the system could not read or open a file (SQLite's NOMEM, IOERR and
  // CANTOPEN), or another connection holds a lock (BUSY, LOCKED). Not for a file whose bytes
  // are no database, or one whose reading was cut off for taking too long.
  bool mayPass() const { return mayPass_; }
  const NativePath& path() const { return path_; }

  // Removes the files (database first, then its WAL and rollback journal) and flushes the
  // directory; the database is
  // closed and the file let go of afterwards in any case. False, with error(), when the database
  // file could not be removed.
  bool Remove();
  // Renames the database to `to`, its WAL to `to` + "-wal" and its rollback journal to `to` +
  // "-journal", then closes and lets go. False,
  // with error(), when the database could not be renamed.
  bool MoveAside(const NativePath& to);
  // Removes the WAL, rollback journal and shared-memory file that the database file `path` left
  // when it went (a process that ended between the removal of the database and theirs); nothing
  // while the database file is there.
  static void RemoveLeftovers(const NativePath& path);

 private:
  JournalDb(NativePath path, int lockFd, sqlite3* db);
  static std::unique_ptr<JournalDb> Opening(const NativePath& path, int lockFd, bool created,
                                            int& error);
  bool Failed(int code);
  void Close();
  static int OnCommit(void* self, sqlite3* db, const char* name, int pages);
  static int OnProgress(void* self);

  NativePath path_;
  int lockFd_;
  sqlite3* db_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
  int walPages_ = 0;
  int error_ = 0;
  bool mayPass_ = false;
  std::int64_t workLeft_ = 0;  // progress-handler calls a statement may still take
  std::int64_t workBound_ = 0;
};

}  // namespace pelmora::platform

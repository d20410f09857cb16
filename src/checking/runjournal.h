#pragma once
// The journal of the query runs of one work window (file and tables: journalformat.h). Every
// answer the runs write is on disk before the call that tells of it returns, so that whatever
// ends the program (a crash, a kill, a power cut, a close without saving) the next start brings
// it back (journalrecovery.h); a save of everything marks the journal done and removes it.
//
// The journal file is created on the first run that has rows, held by this process (no other
// copy of the program touches it) and kept until the window goes or a save marks it done; the
// next run after that starts a new one. A journal that cannot be written (disk full, folder not
// writable) stops being written, the runs go on, and TakeFailure tells of it once. Any thread;
// calls are taken one at a time.
//
// A run's list is written on a thread of its own, so that the click that starts the run does not
// wait for it (a million numbers are 12 MB to flush to disk): the first query goes out at once,
// and the answers that land before the list is on disk wait for it in CellsWritten.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/nativepath.h"

namespace pelmora::platform {
class JournalDb;
}

namespace pelmora::checking {

class NumberStore;

class RunJournal {
 public:
  // The journal lives in `directory` (the program's); it names `account` (GBK; none when empty)
  // as the account of its runs.
  explicit RunJournal(platform::NativePath directory, std::string account = {});
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // A run starts over rows 0 to `rowCount` - 1 of `rows`: their numbers are journaled (the rows
  // after those an earlier run listed) in one commit, on a thread that this starts.
  void RunStarted(const std::shared_ptr<const NumberStore>& rows, int rowCount);
  // An answer wrote these cells into `row`: committed, after the lists of the runs started
  // before, when this returns.
  void CellsWritten(int row, std::string_view carrier, std::string_view status);

  // The query of `row` went out (`open`), or it was answered without filling the row (a refusal,
  // a reply that is no status): the journal's rows sent without an answer. Written at once but
  // not flushed (a killed program's are on disk; a power cut may lose the latest), or, while a
  // list is being written, with the next commit.
  void QueryOpen(int row, bool open);

  // Goes on writing the journal `db` of an earlier run over `rows` rows (time `stamp`), held by
  // this process, in place of making one: the list it holds is the list of the runs now, and a
  // start after this one writes it into a new folder. False (and `db` let go of) when this
  // journal has a file already.
  bool Adopt(std::unique_ptr<platform::JournalDb> db, std::string stamp, int rows);

  // How many runs and answers have been told so far.
  std::uint64_t changes() const;
  // A save of every row has written all its files; it started when changes() read
  // `changesWhenStarted`. Unless a run or an answer came since, the journal is done: removed.
  void Saved(std::uint64_t changesWhenStarted);

  // Why the journal could not be written (an errno value), the first time it is asked after that
  // happened; 0 otherwise.
  int TakeFailure();
  // The journal file, empty while there is none; once the lists of the runs started are written.
  platform::NativePath path() const;

 private:
  bool Open();
  void WriteList(const NumberStore& rows, int rowCount);
  // Writes the marks of QueryOpen not yet written, inside the caller's transaction.
  bool WriteMarks();
  void Fail(int error);

  mutable std::mutex mutex_;
  mutable std::condition_variable listsWritten_;
  std::mutex writer_;  // held by the thread writing a list
  platform::NativePath directory_;
  std::unique_ptr<platform::JournalDb> db_;
  std::string account_;
  std::string stamp_;                        // when the journal was made
  std::vector<std::pair<int, bool>> marks_;  // of QueryOpen, not yet written
  int listed_ = 0;                           // rows whose numbers the journal holds
  int promised_ = 0;      // rows whose numbers it will hold once the lists being written are
  int listsWriting_ = 0;  // lists not yet written
  bool failed_ = false;
  std::atomic<std::uint64_t> changes_ = 0;
  std::atomic<int> failure_ = 0;  // to be told by TakeFailure
};

}  // namespace pelmora::checking

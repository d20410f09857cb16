#pragma once
// The journal of the query runs of one work window (file and tables: journalformat.h). Every
// answer the runs write is on disk before the run sends its next query (AnswersWritten), so that
// whatever ends the program (a crash, a kill, a power cut, a close without saving) the next start
// brings it back (journalrecovery.h); a save of everything marks the journal done and removes it.
//
// The journal file is created on the first run that has rows, held by this process (no other
// copy of the program touches it) and kept until the window goes or a save marks it done; the
// next run after that starts a new one. A journal that cannot be written (disk full, folder not
// writable) stops being written, the runs go on, and TakeFailure tells of it once.
//
// Nothing here waits for the disk on the caller's thread: what the calls tell is written, in the
// order told, on the journal's own thread (a flush takes from a millisecond to seconds, on a USB
// stick or a network folder), and OnWritten says when it has caught up. Any thread; the calls
// are taken in the order they are made.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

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

  // Called on the journal's thread each time it has written everything told so far, or failed
  // (TakeFailure); set before the first call that tells anything.
  void OnWritten(std::function<void()> written) { written_ = std::move(written); }

  // A run starts over rows 0 to `rowCount` - 1 of `rows`: their numbers are journaled (the rows
  // after those an earlier run listed) in one commit. The first query need not wait for it.
  void RunStarted(const std::shared_ptr<const NumberStore>& rows, int rowCount);
  // An answer wrote these cells into `row`: committed after the lists of the runs started before.
  void CellsWritten(int row, std::string_view carrier, std::string_view status);

  // The query of `row` went out (`open`), or it was answered without filling the row (a refusal,
  // a reply that is no status): the journal's rows sent without an answer. Written but not
  // flushed (a killed program's are on disk; a power cut may lose the latest).
  void QueryOpen(int row, bool open);

  // Every answer and query told so far is written (or cannot be: the journal failed). The run
  // sends its next query only then.
  bool AnswersWritten() const;

  // Goes on writing the journal `db` of an earlier run over `rows` rows (time `stamp`), held by
  // this process, in place of making one: the list it holds is the list of the runs now, and a
  // start after this one writes it into a new folder. False (and `db` let go of) when this
  // journal has a file already. Waits for what was told before.
  bool Adopt(std::unique_ptr<platform::JournalDb> db, std::string stamp, int rows);

  // How many runs and answers have been told so far.
  std::uint64_t changes() const;
  // A save of every row has written all its files; it started when changes() read
  // `changesWhenStarted`. Unless a run or an answer came since, the journal is done: removed.
  void Saved(std::uint64_t changesWhenStarted);

  // Why the journal could not be written (an errno value), the first time it is asked after that
  // happened; 0 otherwise.
  int TakeFailure();
  // Waits until everything told so far is written.
  void Flush();
  // The journal file, empty while there is none; once what was told before is written.
  platform::NativePath path();

 private:
  // Runs `task` on the journal's thread after everything told before; returns its number. An
  // `answer`'s task is one AnswersWritten waits for.
  std::uint64_t Tell(std::function<void()> task, bool answer = false);
  // Waits until task `number` has run.
  void WaitFor(std::uint64_t number);
  // Runs the tasks told until none is left (and, on the journal's own thread, none has come for a
  // while).
  void Work(bool linger);
  bool Open();
  void WriteList(const NumberStore& rows, int rowCount);
  void WriteCells(int row, const std::string& carrier, const std::string& status);
  void WriteMark(int row, bool open);
  void Remove(std::uint64_t changesWhenStarted);
  void Fail(int error);

  // Guards the tasks and their numbers.
  mutable std::mutex mutex_;
  std::condition_variable done_;  // a task has run, or the thread ended
  std::condition_variable work_;  // a task is told, or the journal ends
  std::deque<std::function<void()>> tasks_;
  bool working_ = false;  // a thread runs the tasks
  bool closing_ = false;
  std::uint64_t told_ = 0;        // tasks told so far
  std::uint64_t ran_ = 0;         // tasks run so far, in the order told
  std::uint64_t lastAnswer_ = 0;  // the task of the last answer or query told
  std::function<void()> written_;

  // The journal itself, used by the tasks alone (one at a time, in order).
  platform::NativePath directory_;
  std::unique_ptr<platform::JournalDb> db_;
  std::string account_;
  std::string stamp_;  // when the journal was made
  int listed_ = 0;     // rows whose numbers the journal holds
  bool failed_ = false;
  bool failedNow_ = false;  // since the last task began

  std::atomic<std::uint64_t> changes_ = 0;
  std::atomic<int> failure_ = 0;  // to be told by TakeFailure
};

}  // namespace pelmora::checking

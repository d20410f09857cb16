#pragma once
// Bringing back the runs that no save marked done. At the start of the program every journal
// beside it (journalformat.h) that no running copy holds is written out as the seven result
// files, exactly as "保存查询结果" writes that list, into a folder of its own beside the program,
// "恢复-<time of the run>" ("-2", "-3", ... when that name is taken), and removed. A journal that
// cannot be read is renamed aside; one that holds no rows (a copy that ended before its first
// commit) is removed without a word. A journal whose folder cannot be written stays for the next
// start, and so does one that cannot be opened, or cannot be read for a reason that may pass (no
// memory, an error of the disk or the file system, a lock another program holds). WAL and
// rollback-journal files whose journal is gone are removed. Nothing here stops the start: the
// worst a file can do is to be moved aside.
//
// A run made with an account and cut short with rows still without a status word is written
// into its folder all the same, but only once: its journal is kept, marked as written, for the
// user to go on with after the login (runresumption.h). Of such runs the newest is offered, held
// by this process until the answer; the others are done and removed (each folder holds its run).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "checking/journal/runresumption.h"
#include "platform/nativepath.h"

namespace pelmora::checking {

struct JournalRecovery {
  struct Run {
    std::string folder;  // the folder's name, GBK
    std::int64_t numbers = 0;
    std::int64_t withStatus = 0;  // of them in one of the six status files
  };
  struct Damaged {
    std::string name;     // the journal's file name, GBK
    std::string movedTo;  // its new name, GBK; empty when it could not be renamed
  };
  struct Kept {
    std::string name;  // the journal's file name, GBK
    int error = 0;     // why it could not be read now (an errno value)
  };
  struct Unwritten {
    std::string folder;  // the folder that could not be written, GBK
    int error = 0;       // why (an errno value)
  };
  std::vector<Run> brought;
  std::vector<Damaged> damaged;
  std::vector<Kept> kept;
  std::vector<Unwritten> unwritten;
  // The run to offer going on with; null when there is none.
  std::shared_ptr<ResumableRun> resumable;

  bool empty() const {
    return brought.empty() && damaged.empty() && kept.empty() && unwritten.empty();
  }
};

// Brings back every journal in `directory` that no running copy holds, oldest first.
JournalRecovery RecoverJournals(const platform::NativePath& directory);
// The same, of the files `entries` (the names `directory` held when it was listed): a journal
// this process made after that is not touched, wherever the recovery runs.
JournalRecovery RecoverJournals(const platform::NativePath& directory,
                                std::vector<std::string> entries);

}  // namespace pelmora::checking

#pragma once
// Going on with a run cut short. The start (journalrecovery.h) keeps the journal of the newest
// run made with an account and cut short with rows still without a status word, holds it (no
// other copy of the program touches it) and hands it over here. Once the user has logged in with
// that account and the query window is open, the window asks whether to go on:
//
// - Read() reads the journal's list and answers, for the question (QuestionText);
// - Restore() (继续查询) puts the whole list back, in its order, with every answer, and hands the
//   journal to the window's RunJournal, which goes on writing it; the window then asks the rows
//   without one of the six status words (AsksRow);
// - Decline() (不用了) ends the run: the journal is removed, its folder "恢复-…" holds it;
// - Postpone() (the box closed without an answer) lets go of what was read; the journal stays held
//   until this object goes, and the next start asks again.
//
// No widgets: the window shows the box and calls these.

#include <cstdint>
#include <memory>
#include <string>

namespace pelmora::platform {
class JournalDb;
}

namespace pelmora::checking {

class NumberList;
class RunJournal;
struct JournalContent;

class ResumableRun {
 public:
  // `db` is the journal, held; `account` (GBK) made the run; `folder` (GBK) is where the start
  // wrote it.
  ResumableRun(std::unique_ptr<platform::JournalDb> db, std::string account, std::string folder);
  ~ResumableRun();
  ResumableRun(const ResumableRun&) = delete;
  ResumableRun& operator=(const ResumableRun&) = delete;

  const std::string& account() const { return account_; }
  const std::string& folder() const { return folder_; }
  // Whether the run is still to be offered: held, not yet restored nor declined.
  bool open() const { return db_ != nullptr; }

  // Reads the list and the answers; false when the journal cannot be read now (nothing is asked;
  // it stays for the next start) or has no row left without a status word.
  bool Read();
  std::int64_t numbers() const { return numbers_; }
  std::int64_t withStatus() const { return withStatus_; }
  std::int64_t maybeCharged() const { return maybeCharged_; }
  // The question, GBK (see GoOnQuestionText).
  std::string QuestionText() const;

  // 继续查询: appends every row of the run, with its answer cells, to the empty `list`, and
  // `journal` goes on writing the run's journal. False (nothing changed) when the list is not
  // empty, the journal has a file already, or nothing was read.
  bool Restore(NumberList& list, RunJournal& journal);
  // 不用了: the run is done; its journal is removed.
  void Decline();
  // No answer: what was read is let go of.
  void Postpone();

 private:
  std::unique_ptr<platform::JournalDb> db_;
  std::string account_;
  std::string folder_;
  std::unique_ptr<JournalContent> content_;
  std::int64_t numbers_ = 0;
  std::int64_t withStatus_ = 0;
  std::int64_t maybeCharged_ = 0;
};

}  // namespace pelmora::checking

/*
 * Turns a held journal into an offer to go on. Read fills a JournalContent and counts its rows,
 * its rows with a status and its rows maybe charged, and only a successful Read leaves content for
 * Restore. Restore hands the journal to the RunJournal before it touches the list, then rebuilds
 * every row from the content. Restore and Decline both leave db_ empty, so open() turns false;
 * Postpone drops only the content.
 */
#include "checking/journal/runresumption.h"

#include <climits>

#include "checking/journal/journalcontent.h"
#include "checking/journal/losstexts.h"
#include "checking/journal/runjournal.h"
#include "checking/list/numberlist.h"
#include "platform/journaldb.h"

namespace pelmora::checking {

ResumableRun::ResumableRun(std::unique_ptr<platform::JournalDb> db, std::string account,
                           std::string folder)
    : db_(std::move(db)), account_(std::move(account)), folder_(std::move(folder)) {}

ResumableRun::~ResumableRun() = default;

bool ResumableRun::Read() {
  if (!db_) return false;
  auto content = std::make_unique<JournalContent>();
  // Row counts are passed on as int (to Adopt and to the list), so a list longer than INT_MAX is
  // refused here.
  if (ReadJournal(*db_, *content) != JournalRead::Rows ||
      content->numbers.size() > static_cast<std::size_t>(INT_MAX))
    return false;
  numbers_ = static_cast<std::int64_t>(content->numbers.size());
  withStatus_ = content->WithStatus();
  maybeCharged_ = content->MaybeCharged();
  // With nothing left to ask, content_ stays empty, so a later Restore returns false.
  if (withStatus_ == numbers_) return false;
  content_ = std::move(content);
  return true;
}

std::string ResumableRun::QuestionText() const {
  return GoOnQuestionText(numbers_, withStatus_, maybeCharged_);
}

bool ResumableRun::Restore(NumberList& list, RunJournal& journal) {
  if (!db_ || !content_ || list.RowCount() != 0) return false;
  const JournalContent& content = *content_;
  const int rows = static_cast<int>(content.numbers.size());
  // If Adopt refuses, the list has not been touched yet.
  if (!journal.Adopt(std::move(db_), content.stamp, rows)) return false;
  // The numbers, one after the other in one text that the list keeps as it is; "序号" counts
  // the rows.
  std::size_t bytes = 0;
  for (const std::string_view number : content.numbers) bytes += number.size();
  std::string text;
  text.reserve(bytes);
  for (const std::string_view number : content.numbers) text += number;
  // Each row is a view into the batch's one text: numbers "138" and "1390" give "1381390", with
  // row 1 at offset 0 (length 3) and row 2 at offset 3 (length 4).
  RowBatch batch(std::move(text), content.numbers.size());
  std::size_t at = 0;
  for (std::size_t row = 0; row < content.numbers.size(); ++row) {
    batch.Add(row + 1, std::string_view(batch.text()).substr(at, content.numbers[row].size()));
    at += content.numbers[row].size();
  }
  list.AppendRows(std::move(batch),
                  [&content](int row, std::string_view& carrier, std::string_view& status) {
                    // Each row's carrier and status are indices into content.texts.
                    const auto index = static_cast<std::size_t>(row);
                    carrier = content.texts[content.carriers[index]];
                    status = content.texts[content.statuses[index]];
                  });
  content_.reset();
  return true;
}

void ResumableRun::Decline() {
  content_.reset();
  if (db_) db_->Remove();
  db_.reset();
}

void ResumableRun::Postpone() { content_.reset(); }

}  // namespace pelmora::checking

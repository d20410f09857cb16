// Going on with a run cut short: the start writes a run made with an account and cut short with
// rows left into its folder once and keeps its journal, held, for the question after the login;
// going on gives back the whole list with every answer, in order, the journal goes on, and after
// any number of cuts the save writes what a run never cut writes; declining ends the run; a copy
// that finds the journal held neither writes a folder nor asks; journals of earlier versions are
// brought back as before.

#include <gtest/gtest.h>

#include <QFile>
#include <random>
#include <string>
#include <vector>

#include "checking/journal/journalformat.h"
#include "checking/journal/journalrecovery.h"
#include "checking/journal/losstexts.h"
#include "checking/journal/runjournal.h"
#include "checking/journal/runresumption.h"
#include "checking/list/statuscode.h"
#include "journalfolder.h"
#include "platform/codepage.h"
#include "platform/journaldb.h"

using namespace pelmora::checking;
using pelmora::platform::JournalDb;
namespace words = pelmora::testing;

namespace {

const std::string kAccount = "demo";
const std::string kParseFailed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败

class GoingOn : public pelmora::testing::JournalFolder {
 protected:
  static std::vector<std::string> Numbers(int n) {
    std::vector<std::string> numbers;
    for (int i = 0; i < n; ++i) numbers.push_back("1380000" + std::to_string(1000 + i));
    return numbers;
  }
  // The answer the service gives row `row`: a carrier and one of the six words.
  static std::string CarrierOf(int row) { return "P" + std::to_string(row % 3); }
  static const std::string& StatusOf(int row) { return words::kStatusWords[row % 6]; }
  // An answer fills a row, and the run tells the journal.
  static void Answer(NumberList& list, RunJournal& journal, int row, const std::string& status) {
    list.SetCell(row, kCarrierColumn, CarrierOf(row));
    list.SetCell(row, kStatusColumn, status);
    journal.CellsWritten(row, CarrierOf(row), status);
    journal.Flush();  // as the run waits for it before its next query
  }
  static bool HasStatus(const NumberList& list, int row) {
    return StatusIndexOf(list.GetCell(row, kStatusColumn)) != kNoResult;
  }
  // The cells of every row, as the window shows them.
  static std::vector<std::string> Cells(const NumberList& list) {
    std::vector<std::string> cells;
    for (int row = 0; row < list.RowCount(); ++row)
      for (int column = kNumberColumn; column < kNumberListColumns; ++column)
        cells.push_back(list.GetCell(row, column));
    return cells;
  }
  // A run of `account` over `numbers` cut short: rows 0 and 2 answered with a status word, row 1
  // given up (sent, no answer), row 3 refused, row 4 in flight, row 5 answered with something
  // else; the rest never sent.
  void CutRun(NumberList& list, const std::string& account) {
    Fill(list, Numbers(8));
    RunJournal journal(dir.path(), account);
    journal.RunStarted(list.Store(), list.RowCount());
    for (int row = 0; row <= 5; ++row) journal.QueryOpen(row, true);
    Answer(list, journal, 0, StatusOf(0));
    Answer(list, journal, 2, StatusOf(2));
    journal.QueryOpen(3, false);  // refused: answered, but no status
    Answer(list, journal, 5, kParseFailed);
    journal.Flush();
    EXPECT_EQ(journal.TakeFailure(), 0);
  }
};

TEST_F(GoingOn, ARunCutShortIsWrittenIntoItsFolderOnceAndKeptForTheQuestion) {
  NumberList list;
  ASSERT_NO_FATAL_FAILURE(CutRun(list, kAccount));
  const QString journal = Journals().value(0);
  {
    const JournalRecovery first = RecoverJournals(dir.path());
    ASSERT_EQ(first.brought.size(), 1u);
    EXPECT_EQ(first.brought[0].withStatus, 2);
    EXPECT_EQ(RecoveryFolders(), QStringList{FolderFor(journal)});
    EXPECT_EQ(FolderFiles(FolderFor(journal)), SavedFiles(list));
    ASSERT_TRUE(first.resumable);
    EXPECT_EQ(first.resumable->account(), kAccount);
    EXPECT_EQ(Journals(), QStringList{journal});  // kept

    // Held: another copy's start neither writes a folder for it nor offers it.
    const JournalRecovery other = RecoverJournals(dir.path());
    EXPECT_TRUE(other.empty());
    EXPECT_FALSE(other.resumable);
  }
  // Let go of without an answer: the next start offers it again, without a second folder.
  const JournalRecovery again = RecoverJournals(dir.path());
  EXPECT_TRUE(again.empty());
  ASSERT_TRUE(again.resumable);
  EXPECT_EQ(RecoveryFolders(), QStringList{FolderFor(journal)});
  ASSERT_TRUE(again.resumable->Read());
  EXPECT_EQ(again.resumable->numbers(), 8);
  EXPECT_EQ(again.resumable->withStatus(), 2);
  // Rows 1 (given up) and 4 (in flight); the refusal and the answers are no charge unknown.
  EXPECT_EQ(again.resumable->maybeCharged(), 2);
  EXPECT_EQ(again.resumable->QuestionText(), GoOnQuestionText(8, 2, 2));
}

TEST_F(GoingOn, GoingOnGivesBackTheWholeListAndTheJournalGoesOnUntilTheSave) {
  NumberList cut;
  ASSERT_NO_FATAL_FAILURE(CutRun(cut, kAccount));
  const QString name = Journals().value(0);
  std::shared_ptr<ResumableRun> resumable = RecoverJournals(dir.path()).resumable;
  ASSERT_TRUE(resumable && resumable->Read());

  NumberList list;
  auto journal = std::make_unique<RunJournal>(dir.path(), kAccount);
  ASSERT_TRUE(resumable->Restore(list, *journal));
  EXPECT_FALSE(resumable->open());
  EXPECT_EQ(Cells(list), Cells(cut));
  EXPECT_EQ(list.GetCell(7, kOrdinalColumn), "8");
  EXPECT_EQ(journal->path().ToQString().section('/', -1), name);
  // A second restore changes nothing.
  EXPECT_FALSE(resumable->Restore(list, *journal));
  EXPECT_EQ(list.RowCount(), 8);

  // Two more rows answered, then the window goes without a save: cut again. The next start
  // writes a new folder with every answer of both parts, and offers the run again.
  Answer(list, *journal, 1, StatusOf(1));
  Answer(list, *journal, 3, StatusOf(3));
  EXPECT_TRUE(RecoverJournals(dir.path()).empty());  // this window's journal: not touched
  journal.reset();
  const JournalRecovery second = RecoverJournals(dir.path());
  ASSERT_EQ(second.brought.size(), 1u);
  EXPECT_EQ(pelmora::platform::GbkToQString(second.brought[0].folder), FolderFor(name) + "-2");
  EXPECT_EQ(FolderFiles(FolderFor(name) + "-2"), SavedFiles(list));
  EXPECT_EQ(FolderFiles(FolderFor(name)), SavedFiles(cut));
  ASSERT_TRUE(second.resumable && second.resumable->Read());
  EXPECT_EQ(second.resumable->withStatus(), 4);
  EXPECT_EQ(second.resumable->maybeCharged(), 1);  // row 4, in flight at the first cut

  // Gone on again: the rest, and a row dropped on the list since, answered; the save marks it
  // done.
  NumberList last;
  journal = std::make_unique<RunJournal>(dir.path(), kAccount);
  ASSERT_TRUE(second.resumable->Restore(last, *journal));
  EXPECT_EQ(Cells(last), Cells(list));
  for (int row = 0; row < 8; ++row)
    if (!HasStatus(last, row)) Answer(last, *journal, row, StatusOf(row));
  Fill(last, {"13900000000"});
  journal->RunStarted(last.Store(), last.RowCount());
  Answer(last, *journal, 8, StatusOf(8));
  journal->Saved(journal->changes());
  journal->Flush();
  EXPECT_TRUE(Journals().isEmpty());
  const JournalRecovery none = RecoverJournals(dir.path());
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.resumable);
}

TEST_F(GoingOn, NotGoingOnEndsTheRun) {
  NumberList list;
  ASSERT_NO_FATAL_FAILURE(CutRun(list, kAccount));
  const JournalRecovery recovery = RecoverJournals(dir.path());
  ASSERT_TRUE(recovery.resumable && recovery.resumable->Read());
  recovery.resumable->Decline();
  EXPECT_TRUE(Journals().isEmpty());
  const JournalRecovery next = RecoverJournals(dir.path());
  EXPECT_TRUE(next.empty());
  EXPECT_FALSE(next.resumable);
  EXPECT_EQ(RecoveryFolders().size(), 1);
}

// Runs without an account (journals of earlier versions, whose three tables are all they hold),
// and runs with every row answered, are brought back and removed as before.
TEST_F(GoingOn, RunsWithoutAnAccountOrWithoutRowsLeftAreDoneOnceBroughtBack) {
  NumberList list;
  ASSERT_NO_FATAL_FAILURE(CutRun(list, ""));
  {
    int error = 0;
    const auto old =
        JournalDb::Create(dir.filePath("pelmora-journal-20000101-000000-1.sqlite"), error);
    ASSERT_TRUE(old);
    ASSERT_TRUE(old->Execute("BEGIN"));
    ASSERT_TRUE(old->Execute(kJournalSchema));
    ASSERT_TRUE(
        old->Execute("INSERT INTO run VALUES(1, '20000101-000000');"
                     "INSERT INTO list VALUES(0, 2, x'0231320133');"
                     "INSERT INTO cells VALUES(1, 'P', x'BFD5BAC5')"));  // 空号
    ASSERT_TRUE(old->Execute("COMMIT"));
  }
  NumberList answered;
  Fill(answered, Numbers(2));
  {
    RunJournal journal(dir.path(), kAccount);
    journal.RunStarted(answered.Store(), 2);
    Answer(answered, journal, 0, StatusOf(0));
    Answer(answered, journal, 1, StatusOf(1));
  }
  const JournalRecovery recovery = RecoverJournals(dir.path());
  EXPECT_EQ(recovery.brought.size(), 3u);
  EXPECT_FALSE(recovery.resumable);
  EXPECT_TRUE(Journals().isEmpty());
  EXPECT_EQ(FolderFiles(QString::fromUtf8("恢复-20000101-000000"))[0], "3\r\n");
  EXPECT_EQ(FolderFiles(QString::fromUtf8("恢复-20000101-000000"))[6], "12\r\n");
}

// Several runs kept: the newest is offered, the others are done (each in its folder).
TEST_F(GoingOn, OfSeveralRunsTheNewestIsOffered) {
  const auto journalAt = [&](const std::string& stamp, const std::string& account) {
    int error = 0;
    const auto db =
        JournalDb::Create(dir.filePath(QString::fromStdString(JournalName(stamp, 1, 1))), error);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->Execute("BEGIN") && db->Execute(kJournalSchema) && db->Execute(kGoingOnSchema));
    ASSERT_TRUE(db->Run("INSERT INTO run VALUES(1, ?)", {std::string_view(stamp)}));
    ASSERT_TRUE(db->Run("INSERT INTO account VALUES(1, ?)", {std::string_view(account)}));
    ASSERT_TRUE(db->Execute("INSERT INTO list VALUES(0, 1, x'0131')") && db->Execute("COMMIT"));
  };
  ASSERT_NO_FATAL_FAILURE(journalAt("20260101-000000", "a"));
  ASSERT_NO_FATAL_FAILURE(journalAt("20260301-000000", "c"));
  ASSERT_NO_FATAL_FAILURE(journalAt("20260201-000000", "b"));
  const JournalRecovery recovery = RecoverJournals(dir.path());
  EXPECT_EQ(recovery.brought.size(), 3u);
  ASSERT_TRUE(recovery.resumable);
  EXPECT_EQ(recovery.resumable->account(), "c");
  EXPECT_EQ(Journals(), QStringList{QString::fromStdString(JournalName("20260301-000000", 1, 1))});
}

// A run cut at random points, gone on after each cut: every folder holds every answer so far,
// and the final save is what a run never cut writes with the same answers; each row is asked
// until it has a status word, and never again after.
TEST_F(GoingOn, CutAtRandomPointsAndGoneOnTheFinalSaveIsAnUncutRunsSave) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    pelmora::testing::TempDir each;
    std::mt19937 random(seed);
    const int rows = 10 + int(random() % 30);
    const std::vector<std::string> numbers = Numbers(rows);
    NumberList uncut;
    Fill(uncut, numbers);
    for (int row = 0; row < rows; ++row) {
      uncut.SetCell(row, kCarrierColumn, CarrierOf(row));
      uncut.SetCell(row, kStatusColumn, StatusOf(row));
    }
    // Rows that got a status word: never asked again.
    std::vector<bool> answered(static_cast<std::size_t>(rows), false);
    std::shared_ptr<ResumableRun> resumable;
    int folders = 0;
    for (int part = 0;; ++part) {
      ASSERT_LT(part, 100);
      auto list = std::make_unique<NumberList>();
      auto journal = std::make_unique<RunJournal>(each.path(), kAccount);
      if (resumable) {
        ASSERT_TRUE(resumable->Read());
        ASSERT_TRUE(resumable->Restore(*list, *journal));
        resumable.reset();
        for (int row = 0; row < rows; ++row)
          EXPECT_EQ(HasStatus(*list, row), answered[static_cast<std::size_t>(row)]) << row;
      } else {
        Fill(*list, numbers);
      }
      journal->RunStarted(list->Store(), list->RowCount());
      // Queries in list order over the rows without a status word, cut after a random number.
      int budget = int(random() % 8);
      bool cut = false;
      for (int row = 0; row < rows && !cut; ++row) {
        if (HasStatus(*list, row)) continue;
        if (budget-- == 0) {
          cut = true;
          break;
        }
        ASSERT_FALSE(answered[static_cast<std::size_t>(row)]);
        journal->QueryOpen(row, true);
        switch (random() % 4) {
          case 0:  // given up
            break;
          case 1:  // refused
            journal->QueryOpen(row, false);
            break;
          case 2:  // answered with something else first
            Answer(*list, *journal, row, kParseFailed);
            break;
          default:
            Answer(*list, *journal, row, StatusOf(row));
            answered[static_cast<std::size_t>(row)] = true;
        }
      }
      if (!cut) {
        // The rest, all answered; the save writes what the run never cut writes.
        bool left = false;
        for (int row = 0; row < rows; ++row) left = left || !HasStatus(*list, row);
        if (!left) {
          EXPECT_EQ(SavedFiles(*list), SavedFiles(uncut));
          journal->Saved(journal->changes());
          break;
        }
      }
      const std::vector<std::string> soFar = SavedFiles(*list);
      journal.reset();
      list.reset();
      const JournalRecovery recovery = RecoverJournals(each.path());
      ASSERT_EQ(recovery.brought.size(), 1u);
      ++folders;
      std::vector<std::string> folder;
      for (const char* name : words::kResultFileNames)
        folder.push_back(words::FileBytes(
            QDir(QDir(each.path())
                     .filePath(pelmora::platform::GbkToQString(recovery.brought[0].folder)))
                .filePath(QString::fromUtf8(name))));
      EXPECT_EQ(folder, soFar);
      resumable = recovery.resumable;
      ASSERT_TRUE(resumable);
    }
    EXPECT_TRUE(QDir(each.path()).entryList({"pelmora-journal-*"}).isEmpty());
    EXPECT_EQ(QDir(each.path()).entryList({QString::fromUtf8("恢复-*")}, QDir::Dirs).size(),
              folders);
  }
}

}  // namespace

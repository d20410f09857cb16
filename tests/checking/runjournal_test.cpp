// The journal of the query runs: what a run and its answers leave on disk comes back at the next
// start as the seven files the save writes for that list, into a folder of its own; a save of
// everything marks it done; copies in one folder keep to their own journals; a damaged journal
// is moved aside and the start goes on.

#include <gtest/gtest.h>

#include <QFile>
#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "checking/journalformat.h"
#include "checking/journalrecovery.h"
#include "checking/runjournal.h"
#include "journalfolder.h"
#include "platform/codepage.h"
#include "platform/journaldb.h"

using namespace pelmora::checking;
using pelmora::platform::JournalDb;
using pelmora::testing::FileBytes;
namespace words = pelmora::testing;
using pelmora::testing::WriteBytes;

namespace {

const std::string kParseFailed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败

class Journal : public pelmora::testing::JournalFolder {
 protected:
  NumberList list;

  // An answer fills a row, and the run tells the journal.
  void Answer(RunJournal& journal, int row, const std::string& carrier, const std::string& status) {
    list.SetCell(row, 2, carrier);
    list.SetCell(row, 3, status);
    journal.CellsWritten(row, carrier, status);
  }
  // A journal left by a copy that ended after answering the first row of three.
  QString LeftBehind() {
    if (list.RowCount() == 0) Fill(list, {"13800000001", "13800000002", "13800000003"});
    RunJournal journal(dir.path());
    journal.RunStarted(list.Store(), list.RowCount());
    Answer(journal, 0, "P", words::kStatusWords[0]);
    return Journals().value(0);
  }
};

TEST_F(Journal, EveryRunAndAnswerComesBackAsTheSaveWritesThatList) {
  Fill(list, {"13800000001", " 13800000002 ", "", "\xB5\xE7\xBB\xB0", "13800000001", "138005"});
  {
    RunJournal journal(dir.path());
    journal.RunStarted(list.Store(), 4);  // a run over the four rows the list had then
    Answer(journal, 0, "P1", words::kStatusWords[0]);
    Answer(journal, 1, "P2", kParseFailed);
    Answer(journal, 1, "P2", words::kStatusWords[4]);  // answered again: the last answer counts
    Answer(journal, 3, "", "7");                       // a status outside the six words
    journal.RunStarted(list.Store(), 6);               // a second click on the grown list
    Answer(journal, 4, "P5", words::kStatusWords[0]);
    Answer(journal, 5, "P6", words::kStatusWords[5]);
    EXPECT_EQ(journal.TakeFailure(), 0);
    EXPECT_EQ(Journals().size(), 1);
  }  // the window goes without a save
  const QStringList journals = Journals();
  ASSERT_EQ(journals.size(), 1);

  const JournalRecovery recovery = RecoverJournals(dir.path());
  ASSERT_EQ(recovery.brought.size(), 1u);
  EXPECT_TRUE(recovery.damaged.empty());
  EXPECT_TRUE(recovery.unwritten.empty());
  EXPECT_EQ(recovery.brought[0].numbers, 6);
  EXPECT_EQ(recovery.brought[0].withStatus, 4);
  const QString folder = FolderFor(journals[0]);
  EXPECT_EQ(pelmora::platform::GbkToQString(recovery.brought[0].folder), folder);
  EXPECT_EQ(RecoveryFolders(), QStringList{folder});
  EXPECT_EQ(FolderFiles(folder), SavedFiles(list));
  EXPECT_TRUE(EntriesMatching("^pelmora-journal-").isEmpty());

  // Brought back once: the next start finds nothing.
  EXPECT_TRUE(RecoverJournals(dir.path()).empty());
  EXPECT_EQ(RecoveryFolders(), QStringList{folder});
}

TEST_F(Journal, ASaveOfEverythingMarksItDoneUnlessARunOrAnAnswerCameSince) {
  Fill(list, {"13800000001", "13800000002", "13800000003"});
  RunJournal journal(dir.path());
  EXPECT_TRUE(journal.path().empty());  // no file before the first run
  journal.RunStarted(list.Store(), 3);
  Answer(journal, 0, "P", words::kStatusWords[1]);
  const std::uint64_t saveStarted = journal.changes();
  Answer(journal, 1, "P", words::kStatusWords[2]);  // lands while the save writes
  journal.Saved(saveStarted);
  EXPECT_EQ(Journals().size(), 1);
  journal.RunStarted(list.Store(), 3);  // a run starts while the next save writes
  journal.Saved(saveStarted + 1);
  EXPECT_EQ(Journals().size(), 1);

  journal.Saved(journal.changes());
  EXPECT_TRUE(journal.path().empty());
  EXPECT_TRUE(EntriesMatching("^pelmora-journal-").isEmpty());
  EXPECT_TRUE(RecoverJournals(dir.path()).empty());

  // The next run starts a new journal, with the whole list.
  journal.RunStarted(list.Store(), 3);
  Answer(journal, 2, "P", words::kStatusWords[3]);
  EXPECT_EQ(Journals().size(), 1);
}

TEST_F(Journal, TwoCopiesInOneFolderKeepToTheirOwnJournals) {
  Fill(list, {"13800000001", "13800000002", "13800000003"});
  auto first = std::make_unique<RunJournal>(dir.path());
  RunJournal second(dir.path());
  first->RunStarted(list.Store(), 3);
  second.RunStarted(list.Store(), 3);
  ASSERT_FALSE(first->path().empty());
  EXPECT_NE(first->path(), second.path());
  first->CellsWritten(0, "P", words::kStatusWords[0]);
  second.CellsWritten(1, "P", words::kStatusWords[1]);

  // A start while both copies run brings back neither, and the second writes on after it.
  EXPECT_TRUE(RecoverJournals(dir.path()).empty());
  EXPECT_EQ(Journals().size(), 2);
  second.CellsWritten(2, "P", words::kStatusWords[2]);

  // The first copy ends: a start brings back its journal only.
  const QString firstName = first->path().ToQString().section('/', -1);
  first.reset();
  const JournalRecovery recovery = RecoverJournals(dir.path());
  ASSERT_EQ(recovery.brought.size(), 1u);
  EXPECT_EQ(recovery.brought[0].withStatus, 1);
  EXPECT_EQ(FolderFiles(FolderFor(firstName))[0], "13800000001\r\n");
  EXPECT_EQ(Journals(), QStringList{second.path().ToQString().section('/', -1)});
  second.CellsWritten(0, "P", words::kStatusWords[3]);
  EXPECT_EQ(second.TakeFailure(), 0);
}

TEST_F(Journal, AJournalThatCannotBeWrittenIsToldOnceAndWritesNothing) {
  Fill(list, {"13800000001"});
  RunJournal journal(dir.filePath("gone"));  // a program directory that is not there
  journal.RunStarted(list.Store(), 1);
  journal.CellsWritten(0, "P", words::kStatusWords[0]);
  EXPECT_EQ(journal.TakeFailure(), ENOENT);
  journal.RunStarted(list.Store(), 1);
  EXPECT_EQ(journal.TakeFailure(), 0);
  EXPECT_TRUE(journal.path().empty());
}

// Damaged journals, each beside a good one.
struct Damage {
  const char* name;
  // Makes the journal file `path`.
  void (*make)(const QString& path);
  bool told;  // moved aside and told, or (a journal that holds nothing) removed silently
  friend void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }
};

void Garbage(const QString& path) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7919) >> 3);
  WriteBytes(path, bytes);
}

// A journal made through the database itself: the tables and `sql` in one commit.
void Made(const QString& path, const char* sql) {
  int error = 0;
  const auto db = JournalDb::Create(path, error);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->Execute("BEGIN"));
  ASSERT_TRUE(db->Execute(sql));
  ASSERT_TRUE(db->Execute("COMMIT"));
  ASSERT_TRUE(db->Checkpoint());  // all of it in the database file
}

const Damage kDamages[] = {
    {"RandomBytes", Garbage, true},
    {"HeaderOverwritten",
     [](const QString& path) {
       Made(path, kJournalSchema);
       std::string bytes = FileBytes(path);
       for (std::size_t i = 0; i < 100 && i < bytes.size(); ++i) bytes[i] = 'x';
       WriteBytes(path, bytes);
     },
     true},
    {"ListNotItsRows",
     [](const QString& path) {
       Made(path, (std::string(kJournalSchema) +
                   "INSERT INTO run VALUES(1, '20261212-140327');"
                   "INSERT INTO list VALUES(0, 3, x'0231320133');")  // two numbers, not three
                      .c_str());
     },
     true},
    {"ListWithAGap",
     [](const QString& path) {
       Made(path,
            (std::string(kJournalSchema) + "INSERT INTO list VALUES(1, 1, x'0131');").c_str());
     },
     true},
    {"OtherTables", [](const QString& path) { Made(path, "CREATE TABLE other(x);"); }, true},
    {"EmptyFile", [](const QString& path) { WriteBytes(path, ""); }, false},
    {"NoTablesYet", [](const QString& path) { Made(path, "SELECT 1;"); }, false},
    {"NoRows", [](const QString& path) { Made(path, kJournalSchema); }, false},
};

class DamagedJournal : public Journal, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedJournal, IsMovedAsideAndTheGoodOneBesideItComesBack) {
  const QString good = LeftBehind();
  const QString bad = "pelmora-journal-20000101-000000-1.sqlite";
  ASSERT_NO_FATAL_FAILURE(GetParam().make(dir.filePath(bad)));

  const JournalRecovery recovery = RecoverJournals(dir.path());
  ASSERT_EQ(recovery.brought.size(), 1u);
  EXPECT_EQ(RecoveryFolders(), QStringList{FolderFor(good)});
  EXPECT_EQ(FolderFiles(FolderFor(good)), SavedFiles(list));
  EXPECT_TRUE(Journals().isEmpty());
  if (GetParam().told) {
    const QString aside = "pelmora-journal-20000101-000000-1.damaged";
    ASSERT_EQ(recovery.damaged.size(), 1u);
    EXPECT_EQ(recovery.damaged[0].name, bad.toStdString());
    EXPECT_EQ(recovery.damaged[0].movedTo, aside.toStdString());
    EXPECT_TRUE(QFile::exists(dir.filePath(aside)));
  } else {
    EXPECT_TRUE(recovery.damaged.empty());
    EXPECT_TRUE(EntriesMatching("^pelmora-journal-2000").isEmpty());
  }
  // Told once: the next start finds nothing.
  EXPECT_TRUE(RecoverJournals(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Journal, DamagedJournal, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The journal of the query runs: what a run and its answers leave on disk comes back at the next
// start as the seven files the save writes for that list, into a folder of its own; a save of
// everything marks it done; copies in one folder keep to their own journals; a damaged journal
// is moved aside and the start goes on; one that cannot be read now for a reason that may pass
// stays for the next start and is told; side files left without their journal are removed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <cerrno>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "checking/journal/journalformat.h"
#include "checking/journal/journalrecovery.h"
#include "checking/journal/runjournal.h"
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

  // An answer fills a row, and the run tells the journal, and waits for it before it sends the
  // next query.
  void Answer(RunJournal& journal, int row, const std::string& carrier, const std::string& status) {
    list.SetCell(row, 2, carrier);
    list.SetCell(row, 3, status);
    journal.CellsWritten(row, carrier, status);
    journal.Flush();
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
    journal.Flush();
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
  journal.Flush();
  EXPECT_EQ(Journals().size(), 1);
  journal.RunStarted(list.Store(), 3);  // a run starts while the next save writes
  journal.Saved(saveStarted + 1);
  journal.Flush();
  EXPECT_EQ(Journals().size(), 1);

  journal.Saved(journal.changes());
  journal.Flush();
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
  first->Flush();
  second.Flush();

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
  second.Flush();
  EXPECT_EQ(second.TakeFailure(), 0);
}

TEST_F(Journal, AJournalThatCannotBeWrittenIsToldOnceAndWritesNothing) {
  Fill(list, {"13800000001"});
  RunJournal journal(dir.filePath("gone"));  // a program directory that is not there
  journal.RunStarted(list.Store(), 1);
  journal.CellsWritten(0, "P", words::kStatusWords[0]);
  journal.Flush();
  EXPECT_EQ(journal.TakeFailure(), ENOENT);
  journal.RunStarted(list.Store(), 1);
  journal.Flush();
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

// This thread opens files as any user would while it lives: the rights of root to every file
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are set aside from the thread's effective set, and taken
// back after. Nothing to set aside for a user without them.
class WithoutRootsFileRights {
 public:
  WithoutRootsFileRights() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct fewer[2] = {saved_[0], saved_[1]};
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
      fewer[cap / 32].effective &= ~(1u << (cap % 32));
    set_ = ::syscall(SYS_capset, &header_, fewer) == 0;
  }
  ~WithoutRootsFileRights() {
    if (set_) ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutRootsFileRights(const WithoutRootsFileRights&) = delete;
  WithoutRootsFileRights& operator=(const WithoutRootsFileRights&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool set_ = false;
};

// A journal that cannot be read now for a reason that may pass, beside a good one: it stays under
// its name with its WAL, the box says why, and once the reason is gone the next start brings it
// back as the save would have written its list.
struct Passing {
  const char* name;
  // Makes the journal at `path` unreadable for now; the function returned makes it readable.
  std::function<std::function<void()>(const QString& path)> block;
  int error;  // what the box is told
  // The reason holds for the good journal too (the process's memory), which stays as well.
  bool everyJournal = false;
  friend void PrintTo(const Passing& c, std::ostream* out) { *out << c.name; }
};

const Passing kPassing[] = {
    // Another program holds the database with SQLite's own lock (SQLITE_BUSY).
    {"LockedByAnotherConnection",
     [](const QString& path) -> std::function<void()> {
       sqlite3* other = nullptr;
       EXPECT_EQ(sqlite3_open(path.toLocal8Bit().constData(), &other), SQLITE_OK);
       EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
       return [other] { sqlite3_close(other); };
     },
     EBUSY},
    // SQLite may take no more memory than it holds now (SQLITE_NOMEM).
    {"OutOfMemory",
     [](const QString& /*path*/) -> std::function<void()> {
       const sqlite3_int64 before = sqlite3_hard_heap_limit64(-1);
       EXPECT_GT(sqlite3_hard_heap_limit64(sqlite3_memory_used() + 1), -1);
       return [before] { sqlite3_hard_heap_limit64(before); };
     },
     ENOMEM, true},
    // The file cannot be opened at all.
    {"FileWithoutRights",
     [](const QString& path) -> std::function<void()> {
       const std::string file = path.toStdString();
       ::chmod(file.c_str(), 0);
       return [file] { ::chmod(file.c_str(), 0644); };
     },
     EACCES},
    // Every read of the file fails as on a failing disk (SQLITE_IOERR): strace, attached to this
    // process, makes each pread64 of it return EIO until it lets go.
    {"DiskReadError",
     [](const QString& path) -> std::function<void()> {
       // Allowed to trace this process though not its parent (Yama).
       ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
       auto strace = std::make_shared<QProcess>();
       strace->setProcessChannelMode(QProcess::MergedChannels);
       strace->start("strace",
                     {"-f", "-p", QString::number(::getpid()), "-P", path, "-o", "/dev/null", "-e",
                      "trace=pread64", "-e", "inject=pread64:error=EIO"});
       // Attached once it says so of this thread (the one that reads).
       const QByteArray attached = "Process " + QByteArray::number(::getpid()) + " attached";
       QByteArray said;
       while (!said.contains(attached) && strace->waitForReadyRead(10000))
         said += strace->readAll();
       EXPECT_TRUE(said.contains(attached)) << said.toStdString();
       return [strace] {
         strace->terminate();
         strace->waitForFinished(10000);
       };
     },
     EIO},
    // The database opens, its WAL does not (SQLITE_CANTOPEN).
    {"WalWithoutRights",
     [](const QString& path) -> std::function<void()> {
       const std::string wal = path.toStdString() + "-wal";
       EXPECT_EQ(::chmod(wal.c_str(), 0), 0);
       return [wal] { ::chmod(wal.c_str(), 0644); };
     },
     EACCES},
};

class PassingJournal : public Journal, public ::testing::WithParamInterface<Passing> {};

TEST_P(PassingJournal, StaysForTheNextStartAndIsTold) {
  const QString good = LeftBehind();
  // A copy of it, as another copy of the program left it a while ago.
  const QString name = "pelmora-journal-20000101-000000-1.sqlite";
  WriteBytes(dir.filePath(name), FileBytes(dir.filePath(good)));
  WriteBytes(dir.filePath(name + "-wal"), FileBytes(dir.filePath(good + "-wal")));
  const std::string before = FileBytes(dir.filePath(name)) + FileBytes(dir.filePath(name + "-wal"));

  const std::function<void()> unblock = GetParam().block(dir.filePath(name));
  JournalRecovery recovery;
  {
    const WithoutRootsFileRights asAnyUser;
    const auto readable = [&](const QString& file) {
      const int fd = ::open(dir.filePath(file).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      return fd >= 0;
    };
    if (GetParam().error == EACCES && readable(name) && readable(name + "-wal")) {
      unblock();
      GTEST_SKIP() << "this thread reads files without rights";
    }
    recovery = RecoverJournals(dir.path());
  }
  // As it was, its WAL too.
  EXPECT_TRUE(FileBytes(dir.filePath(name)) + FileBytes(dir.filePath(name + "-wal")) == before);
  unblock();
  const bool every = GetParam().everyJournal;
  ASSERT_EQ(recovery.brought.size(), every ? 0u : 1u);
  const QStringList folders = every ? QStringList() : QStringList{FolderFor(good)};
  EXPECT_EQ(RecoveryFolders(), folders);
  EXPECT_TRUE(recovery.damaged.empty());
  ASSERT_EQ(recovery.kept.size(), every ? 2u : 1u);
  EXPECT_EQ(recovery.kept[0].name, name.toStdString());  // the older
  for (const JournalRecovery::Kept& kept : recovery.kept) EXPECT_EQ(kept.error, GetParam().error);
  const QStringList journals = every ? QStringList{name, good} : QStringList{name};
  EXPECT_EQ(Journals(), journals);

  // The next start, the reason gone.
  const JournalRecovery next = RecoverJournals(dir.path());
  EXPECT_TRUE(next.kept.empty());
  EXPECT_TRUE(next.damaged.empty());
  ASSERT_EQ(next.brought.size(), every ? 2u : 1u);
  for (const JournalRecovery::Run& run : next.brought)
    EXPECT_EQ(FolderFiles(pelmora::platform::GbkToQString(run.folder)), SavedFiles(list));
  EXPECT_TRUE(Journals().isEmpty());
  EXPECT_TRUE(EntriesMatching("^pelmora-journal-").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Journal, PassingJournal, ::testing::ValuesIn(kPassing),
                         [](const auto& info) { return std::string(info.param.name); });

// The side files of a journal whose removal was cut off after the database went are removed at
// the next start, without a word; those of a journal a running copy holds stay.
TEST_F(Journal, SideFilesWithoutTheirJournalAreRemovedAtTheStart) {
  Fill(list, {"13800000001"});
  RunJournal running(dir.path());
  running.RunStarted(list.Store(), 1);
  Answer(running, 0, "P", words::kStatusWords[0]);
  const QString held = Journals().value(0);
  ASSERT_TRUE(QFile::exists(dir.filePath(held + "-wal")));
  const QString gone = "pelmora-journal-20000101-000000-1.sqlite";
  for (const char* side : {"-wal", "-journal", "-shm"})
    WriteBytes(dir.filePath(gone + side), "left over");
  WriteBytes(dir.filePath("other.sqlite-wal"), "not a journal's");

  EXPECT_TRUE(RecoverJournals(dir.path()).empty());
  EXPECT_TRUE(EntriesMatching("^pelmora-journal-2000").isEmpty());
  EXPECT_TRUE(QFile::exists(dir.filePath("other.sqlite-wal")));
  EXPECT_EQ(Journals(), QStringList{held});
  EXPECT_TRUE(QFile::exists(dir.filePath(held + "-wal")));
}

}  // namespace

// A power cut during a run: the journal's files as a power cut may leave them (copies taken
// between any two commits of a run, with the WAL cut short at any byte or its tail overwritten
// by other bytes) always bring back the whole list with the answers of a prefix of the run, each
// under its own number's status, and never stop the start.

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "checking/journal/journalrecovery.h"
#include "checking/journal/runjournal.h"
#include "journalfolder.h"
#include "tinydisk.h"

using namespace pelmora::checking;
using pelmora::testing::FileBytes;
using pelmora::testing::kResultFileNames;
namespace words = pelmora::testing;
using pelmora::testing::WriteBytes;

namespace {

constexpr int kRows = 300;
constexpr int kAnswers = 1200;  // enough commits for the WAL to be copied into the database
constexpr int kNoResult = 6;    // the index of 无结果.txt

std::string Number(int row) { return "1390" + std::to_string(1000000 + row); }

// A status for result file `file`: its word, or for kNoResult one of the texts in no file.
std::string StatusFor(int file, unsigned pick) {
  static const std::string kOthers[] = {"", "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC", "9"};
  return file < kNoResult ? words::kStatusWords[file] : kOthers[pick % 3];
}

struct Answer {
  int row;
  int file;
  int before;  // the row's file before this answer
};

struct Copy {
  std::string db, wal;
  int answers;  // how many answers were committed when it was taken
};

class TornJournal : public pelmora::testing::JournalFolder {
 protected:
  // Brings back a journal made of `db` and `wal`; the result file of each row, or an empty
  // vector when nothing came back.
  // Where the journals are written and brought back: a tmpfs, whose flushes to disk cost
  // nothing, where the test can have one.
  QString Place() const { return disk.ok() ? disk.path() : dir.path(); }

  std::vector<int> BringBack(const std::string& db, const std::string& wal) {
    const QString start = QDir(Place()).filePath("start-" + QString::number(++starts));
    EXPECT_TRUE(QDir().mkpath(start));
    const QString name = "pelmora-journal-20261212-140327-1.sqlite";
    WriteBytes(QDir(start).filePath(name), db);
    if (!wal.empty()) WriteBytes(QDir(start).filePath(name + "-wal"), wal);
    const JournalRecovery recovery = RecoverJournals(start);
    EXPECT_TRUE(recovery.damaged.empty());
    EXPECT_TRUE(recovery.kept.empty());
    EXPECT_TRUE(recovery.unwritten.empty());
    if (recovery.brought.empty()) return {};
    EXPECT_EQ(recovery.brought[0].numbers, kRows);
    std::map<std::string, int> fileOf;
    const QStringList folders = QDir(start).entryList({QString::fromUtf8("恢复-*")}, QDir::Dirs);
    EXPECT_EQ(folders.size(), 1);
    const QDir folder(QDir(start).filePath(folders.value(0)));
    for (int k = 0; k < 7; ++k) {
      const std::string text = FileBytes(folder.filePath(QString::fromUtf8(kResultFileNames[k])));
      for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos;
           at = end + 2)
        EXPECT_TRUE(fileOf.emplace(text.substr(at, end - at), k).second) << "twice";
    }
    std::vector<int> files;
    for (int row = 0; row < kRows; ++row) {
      const auto found = fileOf.find(Number(row));
      EXPECT_NE(found, fileOf.end()) << "row " << row << " missing";
      files.push_back(found == fileOf.end() ? -1 : found->second);
    }
    return files;
  }

  pelmora::testing::TinyDisk disk{"64m"};
  int starts = 0;
};

// The largest j <= `answers` such that the rows' files after the first j answers are `files`,
// or -1.
int PrefixOf(const std::vector<Answer>& run, int answers, const std::vector<int>& files) {
  std::vector<int> state(kRows, kNoResult);
  for (int i = 0; i < answers; ++i) state[run[i].row] = run[i].file;
  int differ = 0;
  for (int row = 0; row < kRows; ++row) differ += state[row] != files[row];
  for (int j = answers;; --j) {
    if (differ == 0) return j;
    if (j == 0) return -1;
    const Answer& undone = run[j - 1];
    differ -= state[undone.row] != files[undone.row];
    state[undone.row] = undone.before;
    differ += state[undone.row] != files[undone.row];
  }
}

TEST_F(TornJournal, CopiesAndCutsBringBackAPrefixOfTheAnswersNeverAWrongStatus) {
  std::mt19937 random(28);
  NumberList list;
  for (int row = 0; row < kRows; ++row) list.SetCell(list.AppendRow(), 1, Number(row));
  RunJournal journal(Place());
  journal.RunStarted(list.Store(), kRows);
  const auto take = [&](int answers) {
    const QString db = journal.path().ToQString();
    return Copy{FileBytes(db), FileBytes(db + "-wal"), answers};
  };
  std::vector<Answer> run;
  std::vector<Copy> copies{take(0)};
  std::vector<int> current(kRows, kNoResult);
  for (int i = 0; i < kAnswers; ++i) {
    const int row = static_cast<int>(random() % kRows);
    const int file = static_cast<int>(random() % 7);
    journal.CellsWritten(row, "P" + std::to_string(i), StatusFor(file, random()));
    run.push_back({row, file, current[row]});
    current[row] = file;
    if (random() % 100 == 0) copies.push_back(take(i + 1));
  }
  copies.push_back(take(kAnswers));
  ASSERT_EQ(journal.TakeFailure(), 0);
  ASSERT_GE(copies.size(), 8u);

  int checkpointed = 0;  // copies taken after the WAL had been copied into the database
  for (const Copy& copy : copies) {
    checkpointed += copy.db.size() > copies.front().db.size();
    // The copy as it is: exactly the answers committed when it was taken.
    const std::vector<int> whole = BringBack(copy.db, copy.wal);
    ASSERT_EQ(whole.size(), std::size_t{kRows});
    EXPECT_EQ(PrefixOf(run, copy.answers, whole), copy.answers);
    // Its WAL cut short, or its tail overwritten, at bytes of all kinds.
    for (int cut = 0; cut < 8; ++cut) {
      const std::size_t at =
          cut == 0 ? 0 : static_cast<std::size_t>(random() % (copy.wal.size() + 1));
      std::string wal = copy.wal.substr(0, at);
      if (cut % 2 == 1)
        for (std::size_t i = at; i < copy.wal.size(); ++i) wal += static_cast<char>(random());
      const std::vector<int> files = BringBack(copy.db, wal);
      if (files.empty()) continue;  // cut before the list's own commit: nothing to bring back
      EXPECT_GE(PrefixOf(run, copy.answers, files), 0)
          << "copy after " << copy.answers << " answers, WAL cut at " << at;
    }
  }
  EXPECT_GE(checkpointed, 1);
}

}  // namespace

// The journal of the query runs: what it costs the click that starts a run on a 1,000,000-row
// list, what it costs each answer, how large it grows, how long a start takes to bring back a
// 1,000,000-row run, what a start with no journal pays, and what going on with a 1,000,000-row
// run cut short costs: the click on 继续查询 until the list holds every row with its answers.
//
//   bench_journal [--benchmark_filter=...]
//
// `/0` writes to the disk of the temporary folder (every commit flushed to it), `/1` to a tmpfs
// (/dev/shm), where a flush costs nothing: the difference is the flush. Counters: rows,
// journal_MB (database and WAL), cpu_us_per_answer.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <ctime>
#include <memory>
#include <string>

#include "checking/journal/journalrecovery.h"
#include "checking/journal/runjournal.h"
#include "checking/journal/runresumption.h"
#include "checking/list/import.h"
#include "checking/list/numberlist.h"
#include "checking/list/statuscode.h"

using namespace pelmora;
using namespace pelmora::checking;

namespace {

constexpr int kRows = 1000000;
const std::string kPlace = "\xB9\xE3\xB6\xAB\xB9\xE3\xD6\xDD\xD2\xC6\xB6\xAF";  // 广东广州移动

// A fresh folder on the disk (0) or on a tmpfs (1).
std::unique_ptr<QTemporaryDir> Folder(int where) {
  const QString base =
      where == 1 && QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  return std::make_unique<QTemporaryDir>(base + "/pelmora-bench-XXXXXX");
}

// 1,000,000 rows of 11-digit numbers, imported as a dropped file is.
const NumberList& MillionRows() {
  static NumberList* list = [] {
    auto* rows = new NumberList;
    const auto folder = Folder(0);
    const QString path = folder->filePath("numbers.txt");
    std::string text;
    text.reserve(std::size_t{kRows} * 13);
    for (long long i = 0; i < kRows; ++i) text += std::to_string(13000000000LL + i * 7) + "\r\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()))
      std::abort();
    file.close();
    ImportNumberFile(*rows, path);
    return rows;
  }();
  return *list;
}

double JournalMB(RunJournal& journal) {
  const QString db = journal.path().ToQString();
  return double(QFileInfo(db).size() + QFileInfo(db + "-wal").size()) / 1e6;
}

std::string Bytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = file.readAll();
  return std::string(all.constData(), std::size_t(all.size()));
}

void Put(const QString& path, const std::string& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
    std::abort();
}

// The click: the journal made and its list handed to the thread that writes it (range 1 = 0),
// or (range 1 = 1) the click until the list is on disk, which is what an answer that lands
// before then waits for.
void BM_Journal_RunStarted(benchmark::State& state) {
  const NumberList& list = MillionRows();
  const bool untilWritten = state.range(1) == 1;
  double mb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = Folder(int(state.range(0)));
    {
      state.ResumeTiming();
      RunJournal journal(folder->path());
      journal.RunStarted(list.Store(), list.RowCount());
      if (untilWritten) journal.path();  // returns once the list is written
      state.PauseTiming();
      if (journal.path().empty() || journal.TakeFailure() != 0)
        state.SkipWithError("journal not written");
      mb = JournalMB(journal);
    }
    state.ResumeTiming();
  }
  state.counters["rows"] = list.RowCount();
  state.counters["journal_MB"] = mb;
}
BENCHMARK(BM_Journal_RunStarted)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One answer: its cells handed to the journal's thread and committed (and, on the disk, flushed)
// there, which the next query waits for.
void BM_Journal_CellsWritten(benchmark::State& state) {
  const NumberList& list = MillionRows();
  const auto folder = Folder(int(state.range(0)));
  RunJournal journal(folder->path());
  journal.RunStarted(list.Store(), list.RowCount());
  int row = 0;
  for (auto _ : state) {
    journal.CellsWritten(row, kPlace, StatusWord(std::to_string(row % 7)));
    journal.Flush();
    row = (row + 1) % kRows;
  }
  if (journal.TakeFailure() != 0) state.SkipWithError("journal not written");
}
BENCHMARK(BM_Journal_CellsWritten)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One query going out: the row marked as sent without an answer (written, not flushed), and its
// answer then (as BM_Journal_CellsWritten, the mark taken off in the same commit).
void BM_Journal_QuerySentAndAnswered(benchmark::State& state) {
  const NumberList& list = MillionRows();
  const auto folder = Folder(int(state.range(0)));
  RunJournal journal(folder->path(), "demo");
  journal.RunStarted(list.Store(), list.RowCount());
  journal.path();  // the list on disk first
  int row = 0;
  for (auto _ : state) {
    journal.QueryOpen(row, true);
    journal.CellsWritten(row, kPlace, StatusWord(std::to_string(row % 7)));
    journal.Flush();
    row = (row + 1) % kRows;
  }
  if (journal.TakeFailure() != 0) state.SkipWithError("journal not written");
}
BENCHMARK(BM_Journal_QuerySentAndAnswered)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A run of 1,000,000 numbers, every one answered: the journal's files, for the next benchmark.
struct MillionJournal {
  std::string name, db, wal;
};
// A folder of its own holding a copy of `journal`, as the program left it.
std::unique_ptr<QTemporaryDir> FolderWith(const MillionJournal& journal) {
  auto folder = Folder(0);
  const QString path = folder->filePath(QString::fromStdString(journal.name));
  Put(path, journal.db);
  if (!journal.wal.empty()) Put(path + "-wal", journal.wal);
  return folder;
}
MillionJournal& Answered() {
  static MillionJournal journal;
  return journal;
}

void BM_Journal_MillionAnswers(benchmark::State& state) {
  const NumberList& list = MillionRows();
  for (auto _ : state) {
    const auto folder = Folder(1);
    RunJournal journal(folder->path());
    journal.RunStarted(list.Store(), list.RowCount());
    const std::clock_t cpu = std::clock();
    for (int row = 0; row < kRows; ++row)
      journal.CellsWritten(row, kPlace, StatusWord(std::to_string(row % 7)));
    state.counters["cpu_us_per_answer"] = double(std::clock() - cpu) / CLOCKS_PER_SEC * 1e6 / kRows;
    state.counters["journal_MB"] = JournalMB(journal);
    const QString path = journal.path().ToQString();
    Answered() = {QFileInfo(path).fileName().toStdString(), Bytes(path), Bytes(path + "-wal")};
  }
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_Journal_MillionAnswers)->Unit(benchmark::kMillisecond)->Iterations(1);

// The start after that run was cut short: its seven files written into 恢复-<time> on the disk.
void BM_RecoverJournals_Million(benchmark::State& state) {
  if (Answered().db.empty()) {
    state.SkipWithError("needs BM_Journal_MillionAnswers first");
    return;
  }
  std::int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = FolderWith(Answered());
    state.ResumeTiming();
    const JournalRecovery recovery = RecoverJournals(folder->path());
    if (recovery.brought.size() != 1) state.SkipWithError("not brought back");
    rows = recovery.brought.empty() ? 0 : recovery.brought[0].numbers;
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_RecoverJournals_Million)->Unit(benchmark::kMillisecond)->Iterations(3);

// A start with no journal: the program's folder as it usually is (the program, its profile and
// the seven result files) looked through.
void BM_RecoverJournals_None(benchmark::State& state) {
  const auto folder = Folder(0);
  for (const char* name : {"pelmora", "\xE9\x85\x8D\xE7\xBD\xAE", "a.txt", "b.txt", "c.txt",
                           "d.txt", "e.txt", "f.txt", "g.txt"})
    Put(folder->filePath(QString::fromUtf8(name)), "x");
  for (auto _ : state) {
    const JournalRecovery recovery = RecoverJournals(folder->path());
    if (!recovery.empty()) state.SkipWithError("something brought back");
  }
}
BENCHMARK(BM_RecoverJournals_None)->Unit(benchmark::kMicrosecond);

// A run of 1,000,000 numbers made with an account and cut short with two rows in three
// answered: its files as the first start leaves them (written into 恢复-…, kept for going on).
MillionJournal& CutShort() {
  static MillionJournal journal = [] {
    const NumberList& list = MillionRows();
    const auto folder = Folder(1);
    MillionJournal cut;
    {
      RunJournal run(folder->path(), "demo");
      run.RunStarted(list.Store(), list.RowCount());
      for (int row = 0; row < kRows; ++row)
        if (row % 3 != 0) run.CellsWritten(row, kPlace, StatusWord(std::to_string(row % 6)));
      cut.name = QFileInfo(run.path().ToQString()).fileName().toStdString();
    }
    if (!RecoverJournals(folder->path()).resumable) std::abort();
    const QString path = folder->filePath(QString::fromStdString(cut.name));
    cut.db = Bytes(path);
    cut.wal = Bytes(path + "-wal");
    return cut;
  }();
  return journal;
}

// The start of a copy that finds that run kept (already written into its folder): what it pays
// before the login window can be used.
void BM_RecoverJournals_KeptMillion(benchmark::State& state) {
  const MillionJournal& cut = CutShort();
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = FolderWith(cut);
    state.ResumeTiming();
    const JournalRecovery recovery = RecoverJournals(folder->path());
    if (!recovery.resumable || !recovery.brought.empty()) state.SkipWithError("not kept");
  }
}
BENCHMARK(BM_RecoverJournals_KeptMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

// Going on with that run: /0 the click on 继续查询 until the list holds its 1,000,000 rows with
// every answer (the journal was read for the question before), /1 with the read for the
// question.
void BM_GoOn_Million(benchmark::State& state) {
  const MillionJournal& cut = CutShort();
  std::int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = FolderWith(cut);
    const std::shared_ptr<ResumableRun> run = RecoverJournals(folder->path()).resumable;
    if (!run) std::abort();
    auto list = std::make_unique<NumberList>();
    auto journal = std::make_unique<RunJournal>(folder->path(), "demo");
    if (state.range(0) == 0) {
      if (!run->Read()) std::abort();
      state.ResumeTiming();
    } else {
      state.ResumeTiming();
      if (!run->Read()) std::abort();
    }
    if (!run->Restore(*list, *journal)) state.SkipWithError("not restored");
    state.PauseTiming();
    rows = list->RowCount();
    if (list->GetCell(1, 2) != kPlace) state.SkipWithError("answers not restored");
    journal.reset();
    list.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_GoOn_Million)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

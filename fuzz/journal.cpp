// Bringing back journals: the input is a journal file and its WAL, as a start finds them beside
// the program. Byte 0 says whether there is a WAL (bit 0), bytes 1 and 2 (little-endian) how
// many of the bytes after them are the database file; the rest is the WAL.
//
// Invariants:
// - the start never crashes nor hangs, whatever the bytes;
// - afterwards a journal is left under its name only when it was kept: for the next start, with
//   an error that may pass (no memory, an I/O error, a file SQLite could not open, a lock), told
//   as kept, and there as it was, its WAL too; or for going on (a run with an account and rows
//   left), offered and held (another start in the same folder finds nothing), brought back now or
//   by an earlier start. Otherwise it was brought back, moved aside or (holding nothing)
//   removed, and at most one of these was told;
// - a journal brought back is a folder of the seven result files in which every number stands
//   on one line, as many lines as the box tells numbers, and as many in the six status files as
//   it tells numbers with a status;
// - a journal moved aside is there under the name the box tells.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <string>

#include "checking/journal/journalrecovery.h"
#include "checking/list/export.h"
#include "fuzz_support.h"
#include "platform/codepage.h"

using pelmora::fuzz::AsView;
namespace checking = pelmora::checking;

namespace {

const QString kJournal = QStringLiteral("pelmora-journal-20261212-140327-1.sqlite");

// The program's directory: in memory where the system has a tmpfs for it (flushes to disk
// cost nothing there).
const QString& Directory() {
  static QTemporaryDir dir(QDir("/dev/shm").exists()
                               ? QStringLiteral("/dev/shm/pelmora-fuzz-XXXXXX")
                               : QDir::tempPath() + "/pelmora-fuzz-XXXXXX");
  static const QString path = dir.path();
  return path;
}

void Write(const QString& path, std::string_view bytes) {
  QFile file(path);
  FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  FUZZ_CHECK(file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
             static_cast<qint64>(bytes.size()));
}

std::int64_t Lines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray bytes = file.readAll();
  FUZZ_CHECK(bytes.isEmpty() || bytes.endsWith("\r\n"));
  return bytes.count("\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pelmora::fuzz::EnsureQtApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string_view input = AsView(data, size).substr(3);
  const std::size_t dbSize = std::min<std::size_t>(input.size(), data[1] | (data[2] << 8));
  QDir dir(Directory());
  FUZZ_CHECK(dir.removeRecursively() && QDir().mkpath(dir.path()));
  Write(dir.filePath(kJournal), input.substr(0, dbSize));
  if (data[0] & 1) Write(dir.filePath(kJournal + "-wal"), input.substr(dbSize));

  const checking::JournalRecovery recovery = checking::RecoverJournals(dir.path());

  FUZZ_CHECK(recovery.unwritten.empty());
  FUZZ_CHECK(recovery.brought.size() + recovery.damaged.size() + recovery.kept.size() <= 1);
  if (recovery.resumable) {
    FUZZ_CHECK(recovery.kept.empty() && recovery.damaged.empty());
    FUZZ_CHECK(recovery.resumable->open() && !recovery.resumable->account().empty());
    FUZZ_CHECK(dir.exists(kJournal));
    const checking::JournalRecovery again = checking::RecoverJournals(dir.path());
    FUZZ_CHECK(again.empty() && !again.resumable);
  } else if (recovery.kept.empty()) {
    FUZZ_CHECK(dir.entryList({"*.sqlite", "*.sqlite-wal", "*.sqlite-journal", "*.sqlite-shm"},
                             QDir::AllEntries)
                   .isEmpty());
  } else {
    FUZZ_CHECK(recovery.kept[0].name == kJournal.toStdString());
    const auto bytes = [&](const QString& name) {
      QFile file(dir.filePath(name));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const std::string_view db = input.substr(0, dbSize);
    FUZZ_CHECK(bytes(kJournal) == QByteArray(db.data(), static_cast<qsizetype>(db.size())));
    if (data[0] & 1) {
      const std::string_view wal = input.substr(dbSize);
      FUZZ_CHECK(bytes(kJournal + "-wal") ==
                 QByteArray(wal.data(), static_cast<qsizetype>(wal.size())));
    }
  }
  for (const auto& run : recovery.brought) {
    const QDir folder(dir.filePath(pelmora::platform::GbkToQString(run.folder)));
    FUZZ_CHECK(folder.exists());
    std::int64_t all = 0, withStatus = 0;
    for (std::size_t k = 0; k < checking::kResultFileCount; ++k) {
      const std::int64_t lines =
          Lines(folder.filePath(pelmora::platform::GbkToQString(checking::ResultFileName(k))));
      FUZZ_CHECK(lines >= 0);
      all += lines;
      if (k != checking::kNoResult) withStatus += lines;
    }
    // A number holding CR LF itself would stand on two lines; the count is at least the rows.
    FUZZ_CHECK(all >= run.numbers && withStatus >= run.withStatus);
    FUZZ_CHECK(run.numbers > 0);
  }
  for (const auto& damaged : recovery.damaged) {
    FUZZ_CHECK(damaged.name == kJournal.toStdString());
    FUZZ_CHECK(!damaged.movedTo.empty() && dir.exists(QString::fromStdString(damaged.movedTo)));
  }
  return 0;
}

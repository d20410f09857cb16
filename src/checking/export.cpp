#include "checking/export.h"

#include "checking/numberlist.h"
#include "checking/statuscode.h"
#include "platform/codepage.h"
#include "platform/files.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <array>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>

namespace pelmora::checking {
namespace {

// The threads of running exports. The pool is a child of the application object, and a pool's
// destruction waits until every task it runs has ended: the program, whose application object
// lives until the event loop has ended and its windows are gone, therefore ends only when every
// export has written its files. The windows close and the goodbye to the service goes out at
// once; only the process stays until then. The pool has no limit on threads: each click starts
// its export at once. The application's thread only.
QThreadPool* ExportPool() {
  static QPointer<QThreadPool> pool;
  if (!pool) {
    pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(std::numeric_limits<int>::max());
  }
  return pool;
}

// How many exports started by StartExport have not yet written their files. Any thread; never
// destroyed, so that it outlasts every export even in a process that ends without destroying
// its application object.
struct RunningExports {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};

RunningExports& Running() {
  static auto* running = new RunningExports;
  return *running;
}

}  // namespace

platform::NativePath ResultFilePath(const platform::NativePath& directory, std::size_t index) {
  static constexpr std::string_view kNoResultName = "\xCE\xDE\xBD\xE1\xB9\xFB";  // 无结果
  // The name is GBK; it is spelled in the file system's encoding.
  const std::string_view name = index < kStatusWords.size() ? kStatusWords[index] : kNoResultName;
  return directory / (platform::GbkToQString(name) + QStringLiteral(".txt"));
}

void ExportResults(const NumberStore& rows, const platform::NativePath& directory) {
  std::array<std::string, kResultFileCount> texts;
  const int count = rows.RowCount();
  for (int row = 0; row < count; ++row) {
    const std::string status = rows.GetCell(row, kStatusColumn);
    // The file of the status word the cell equals, else (no word matched) kNoResultFile.
    std::size_t k = 0;
    while (k < kStatusWords.size() && status != kStatusWords[k]) ++k;
    texts[k] += rows.GetCell(row, kNumberColumn);
    texts[k] += "\r\n";
  }
  for (std::size_t k = 0; k < texts.size(); ++k)
    platform::WriteFileAtomically(ResultFilePath(directory, k), texts[k]);
}

void ExportResults(const NumberList& list, const platform::NativePath& directory) {
  ExportResults(*list.Store(), directory);
}

void WaitForExports() {
  RunningExports& running = Running();
  std::unique_lock lock(running.mutex);
  running.ended.wait(lock, [&running] { return running.count == 0; });
}

void StartExport(const NumberList& list, platform::NativePath directory) {
  RunningExports& running = Running();
  {
    const std::lock_guard lock(running.mutex);
    ++running.count;
  }
  ExportPool()->start([rows = list.Store(), directory = std::move(directory), &running] {
    ExportResults(*rows, directory);
    const std::lock_guard lock(running.mutex);
    if (--running.count == 0) running.ended.notify_all();
  });
}

}  // namespace pelmora::checking

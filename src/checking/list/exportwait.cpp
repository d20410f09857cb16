#include "checking/list/exportwait.h"

#include <QCoreApplication>
#include <QPointer>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "checking/list/numberlist.h"
#include "platform/threads.h"

namespace pelmora::checking {
namespace {

// The end of the application object waits for the exports: the program, whose application
// object lives until the event loop has ended and its windows are gone, therefore ends only when
// every export has written its files. The windows close and the goodbye to the service goes out
// at once; only the process stays until then. One per application object; the application's
// thread only.
class WaitAtApplicationEnd : public QObject {
 public:
  using QObject::QObject;
  ~WaitAtApplicationEnd() override { WaitForExports(); }
};

// A process can also end through exit() without its application object ever being destroyed:
// Qt's X11 platform ends it so when the connection to the X server breaks (the server ended
// with the session). exit() runs the functions given to atexit() and destroys the static objects
// in the reverse order of their registration, so those registered after this wait are gone
// before it runs. An export thread uses only its own captures, the list's shared storage, the
// never destroyed count below, the C library, Qt's random generator (whose state has no
// destructor) and its own thread_local GBK converter (platform/codepage.cpp, for the result
// files' names), which belongs to the thread and ends with it, not with the process; so the
// wait can be registered at the first export and still finds all of it.
void WaitAtProgramEnd() {
  [[maybe_unused]] static const bool registered = std::atexit(WaitForExports) == 0;
  static QPointer<QObject> atApplicationEnd;
  if (!atApplicationEnd && QCoreApplication::instance())
    atApplicationEnd = new WaitAtApplicationEnd(QCoreApplication::instance());
}

// How many exports started by StartExport have not yet written their files, and whose turn it
// is to write: exports write one after another, in the order they were started. Any thread;
// never destroyed, so that it outlasts every export even in a process that ends without
// destroying its application object.
struct RunningExports {
  std::mutex mutex;
  std::condition_variable ended;
  std::condition_variable turnOver;
  int count = 0;
  std::uint64_t started = 0;  // tickets given out
  std::uint64_t turn = 0;     // the ticket that may write now
};

RunningExports& Running() {
  static auto* running = new RunningExports;
  return *running;
}

}  // namespace

void WaitForExports() {
  RunningExports& running = Running();
  std::unique_lock lock(running.mutex);
  running.ended.wait(lock, [&running] { return running.count == 0; });
}

void StartExport(const NumberList& list, platform::NativePath directory,
                 std::function<void(const ExportOutcome&)> done) {
  WaitAtProgramEnd();
  RunningExports& running = Running();
  std::uint64_t ticket = 0;
  {
    const std::lock_guard lock(running.mutex);
    ++running.count;
    ticket = running.started++;
  }
  // The export lets go of the list and the path before it counts itself out, so that nothing
  // of it is left running once the program's end no longer waits.
  const std::function<void()> exportThenEnd = [rows = list.Store(),
                                               directory = std::move(directory),
                                               done = std::move(done), &running, ticket]() mutable {
    {
      // The save started last writes its files last, so that they are what the user asked for
      // last; and `done` of an earlier save never comes after it.
      std::unique_lock turnLock(running.mutex);
      running.turnOver.wait(turnLock, [&running, ticket] { return running.turn == ticket; });
    }
    {
      const auto store = std::move(rows);
      const auto into = std::move(directory);
      const auto tell = std::move(done);
      const ExportOutcome outcome = ExportResults(*store, into);
      if (tell) tell(outcome);
    }
    const std::lock_guard lock(running.mutex);
    ++running.turn;
    running.turnOver.notify_all();
    if (--running.count == 0) running.ended.notify_all();
  };
  // Without a thread of its own (the system has none to give) the export runs here: the window
  // stops for as long as it takes, but the results are saved as asked and the count is right.
  if (!platform::StartThread("pelmora-export", exportThenEnd)) exportThenEnd();
}

void StartWaitedFor(const char* name, std::function<void()> work) {
  WaitAtProgramEnd();
  RunningExports& running = Running();
  {
    const std::lock_guard lock(running.mutex);
    ++running.count;
  }
  const std::function<void()> workThenEnd = [work = std::move(work), &running]() mutable {
    std::move(work)();
    work = nullptr;  // what it holds goes before the count says it is done
    const std::lock_guard lock(running.mutex);
    if (--running.count == 0) running.ended.notify_all();
  };
  if (!platform::StartThread(name, workThenEnd)) workThenEnd();
}

}  // namespace pelmora::checking

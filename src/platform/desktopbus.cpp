#include "platform/desktopbus.h"

#include "platform/threads.h"

#include <stdlib.h>
#include <unistd.h>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

namespace pelmora::platform {
namespace {

// What the application's thread and the worker share. Never destroyed: the worker may still be
// waiting on a bus while the process ends.
struct Worker {
  std::mutex mutex;
  std::condition_variable wake;
  bool asked = false;       // the bus is asked for and not yet being connected
  bool running = false;     // the thread is there
  bool connecting = false;  // a bus is being connected
  bool ending = false;      // the process is ending: nothing more is done
};

Worker& TheWorker() {
  static auto* worker = new Worker;
  return *worker;
}

}  // namespace

void DesktopBus::Work() {
  Worker& worker = TheWorker();
  std::unique_lock lock(worker.mutex);
  for (;;) {
    worker.wake.wait(lock, [&worker] { return worker.ending || worker.asked; });
    if (worker.ending) return;
    worker.asked = false;
    worker.connecting = true;
    lock.unlock();
    const QDBusConnection connection = QDBusConnection::sessionBus();
    lock.lock();
    worker.connecting = false;
    if (worker.ending) return;
    // Handed on with the lock held: the process's end, which takes it, finds either this
    // connect under way or the report posted.
    QMetaObject::invokeMethod(
        this, [this, connection] { Connected(connection); }, Qt::QueuedConnection);
  }
}

namespace {

// Runs at the process's end (exit()), before Qt D-Bus's own end, which waits for its thread.
void EndWhileABusHangs(int status, void* /*unused*/) {
  Worker& worker = TheWorker();
  const std::lock_guard lock(worker.mutex);
  worker.ending = true;
  if (!worker.connecting) return;
  // Qt D-Bus's thread waits for a bus that has not answered, and may never: the process ends
  // here, as it was ending, without waiting for that thread.
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace

DesktopBus& DesktopBus::Instance() {
  static auto* instance = new DesktopBus;
  return *instance;
}

DesktopBus::DesktopBus() {
  // A connection looked up by name brings up Qt D-Bus, whose end is then registered with the
  // process's end; the guard registered after it runs before it.
  { const QDBusConnection none(QStringLiteral("pelmora-none")); }
  ::on_exit(EndWhileABusHangs, nullptr);
}

void DesktopBus::Connect(Bus /*bus*/, Then then) {
  Known& known = session_;
  if (known.done) {
    then(known.connection);
    return;
  }
  known.waiting.push_back(std::move(then));
  if (known.asked) return;
  known.asked = true;
  Worker& worker = TheWorker();
  {
    const std::lock_guard lock(worker.mutex);
    worker.asked = true;
    if (!worker.running) worker.running = StartThread("pelmora-dbus", [this] { Work(); });
    if (worker.running) {
      worker.wake.notify_one();
      return;
    }
    worker.asked = false;
  }
  // No thread to connect it on: no bus this time. A later call tries again.
  known.asked = false;
  const std::vector<Then> waiting = std::move(known.waiting);
  known.waiting.clear();
  for (const Then& each : waiting) each(QDBusConnection(QString()));
}

void DesktopBus::Connected(const QDBusConnection& connection) {
  Known& known = session_;
  known.asked = false;
  known.done = true;
  known.connection = connection;
  const std::vector<Then> waiting = std::move(known.waiting);
  known.waiting.clear();
  for (const Then& each : waiting) each(connection);
}

}  // namespace pelmora::platform

#include "platform/wait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

namespace pelmora::platform {
namespace {
double g_scale = 1.0;
}

std::int64_t MonotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int ScaledWaitMilliseconds(int milliseconds) { return static_cast<int>(milliseconds * g_scale); }

void WaitHandlingEvents(int milliseconds) {
  const qint64 limit = ScaledWaitMilliseconds(milliseconds);
  QElapsedTimer clock;
  clock.start();
  // The wait ends at the first check after more than `limit` ms have passed. The clock is read
  // once per check: read again for the timer, it may have passed the limit meanwhile, and a
  // timer of negative length never fires.
  for (qint64 left = limit - clock.elapsed(); left >= 0; left = limit - clock.elapsed()) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(left) + 1, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

ScopedWaitScale::ScopedWaitScale(double factor) : previous_(g_scale) { g_scale = factor; }
ScopedWaitScale::~ScopedWaitScale() { g_scale = previous_; }

}  // namespace pelmora::platform

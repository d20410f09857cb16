#pragma once
// Waiting a number of milliseconds while handling pending events (a nested event loop bounded
// by a timer). Tests may scale the durations down; the program always waits the full time.

#include <cstdint>

namespace pelmora::platform {

// Milliseconds on a monotonic clock (steady across changes of the wall clock and suspend-free
// between two readings of one process); only differences mean anything.
std::int64_t MonotonicMilliseconds();

void WaitHandlingEvents(int milliseconds);

// How long a wait of `milliseconds` lasts (other waits of the platform layer, such as a
// connect's give-up time, go through it too).
int ScaledWaitMilliseconds(int milliseconds);

// Multiplies every later wait by `factor` while alive (tests only).
class ScopedWaitScale {
 public:
  explicit ScopedWaitScale(double factor);
  ~ScopedWaitScale();
  ScopedWaitScale(const ScopedWaitScale&) = delete;
  ScopedWaitScale& operator=(const ScopedWaitScale&) = delete;

 private:
  double previous_;
};

}  // namespace pelmora::platform

#pragma once
// Clean exit on SIGTERM and SIGINT: the signal handler only writes a byte to a pipe, and the
// event loop, seeing it, quits the application. SIGUSR1 goes the same way to a handler of the
// caller's.

#include <functional>

namespace pelmora::sim {

// Call once, after the QCoreApplication exists. `onUser1` (if any) runs in the event loop for
// every SIGUSR1.
void QuitOnTerminationSignals(std::function<void()> onUser1 = {});

}  // namespace pelmora::sim

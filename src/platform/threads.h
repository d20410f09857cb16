#pragma once
// Worker threads that nobody waits for.

#include <functional>

namespace pelmora::platform {

// Runs a copy of `routine` on a new thread of its own and returns at once; the thread ends when
// the routine returns. `name` (at most 15 bytes) is the thread's name as ps and top show it.
// Returns false, having run nothing, when the system cannot start another thread (out of
// memory, address space or processes); `routine` is then still the caller's to run.
bool StartThread(const char* name, const std::function<void()>& routine);

}  // namespace pelmora::platform

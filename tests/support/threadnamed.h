#pragma once
// A process's threads by the names ps and top show (/proc/PID/task/TID/comm).

#include <sys/types.h>

#include <string_view>

namespace pelmora::testing {

// The id of a thread of process `pid` named `name`, or 0 when none is (or the process is gone).
pid_t ThreadNamed(pid_t pid, std::string_view name);

}  // namespace pelmora::testing

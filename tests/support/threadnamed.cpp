/*
 * Scans /proc/PID/task and returns the first thread id whose comm line equals `name`; an
 * unreadable directory gives 0.
 */
#include "support/threadnamed.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace pelmora::testing {

pid_t ThreadNamed(pid_t pid, std::string_view name) {
  std::error_code error;
  const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  if (error) return 0;
  for (const auto& task : tasks) {
    std::string comm;
    // The kernel cuts comm to 15 bytes, so a longer `name` never matches.
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) return static_cast<pid_t>(std::stol(task.path().filename().string()));
  }
  return 0;
}

}  // namespace pelmora::testing

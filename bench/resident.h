#pragma once
// The process's resident memory, as the kernel reports it (VmRSS in /proc/self/status).

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelmora::bench {

// Resident memory in KiB, or 0 when it cannot be read.
inline long ResidentKiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(f);
  return kib;
}

}  // namespace pelmora::bench

// The stand-in listens on the program's fixed ports. So that desktop tests can run side by
// side, each test program moves into a network namespace of its own (loopback only) before main
// and before any thread starts: everything it starts afterwards (the X server, the stand-in, the
// program, the buses) is in it too. Where no namespace can be made, the test programs take
// turns: each holds a lock on a file in /tmp for as long as it runs.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelmora::desktop {

inline bool LoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

// True in a namespace of the program's own; otherwise once the turn is the program's (the lock's
// descriptor stays open, and so held, until the program ends; its children do not inherit it).
inline bool OwnNetworkOrTurn() {
  if (::unshare(CLONE_NEWNET) == 0 && LoopbackUp()) return true;
  const int lock = ::open("/tmp/pelmora-desktop-tests.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (lock >= 0)
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
  return false;
}

inline const bool kOwnNetwork = OwnNetworkOrTurn();

}  // namespace pelmora::desktop

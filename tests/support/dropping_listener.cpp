/*
 * Builds a loopback listener whose single-slot accept queue is filled by one connection that it
 * makes to itself and never accepts.
 */
#include "support/dropping_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmora::testing {

DroppingListener::DroppingListener(quint16 port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) return;
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  // On any failure filler_ stays -1, so ok() is false, and the destructor still closes listener_.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  // getsockname reports the port actually bound, so a `port` of 0 becomes the free port the kernel
  // picked.
  port_ = ntohs(a.sin_port);
  // With a backlog of 0 the queue holds one finished connection; this one fills it.
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  if (filler < 0) return;
  if (::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(filler);
    return;
  }
  filler_ = filler;
}

DroppingListener::~DroppingListener() {
  if (filler_ >= 0) ::close(filler_);
  if (listener_ >= 0) ::close(listener_);
}

}  // namespace pelmora::testing

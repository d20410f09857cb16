#pragma once
// A service host that drops connection requests, as one behind a firewall does: a loopback
// listener whose accept queue is full (backlog 0, one connection made and never accepted), so
// the kernel drops every further request and a client's connect neither succeeds nor fails.

#include <QtGlobal>

namespace pelmora::testing {

class DroppingListener {
 public:
  // `port` 0 picks a free one. ok() tells whether the listener and its filler are in place.
  explicit DroppingListener(quint16 port = 0);
  ~DroppingListener();
  DroppingListener(const DroppingListener&) = delete;
  DroppingListener& operator=(const DroppingListener&) = delete;

  bool ok() const { return filler_ >= 0; }
  quint16 port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  quint16 port_ = 0;
};

}  // namespace pelmora::testing

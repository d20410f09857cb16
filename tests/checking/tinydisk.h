#pragma once
// A file system of the test's own: a tmpfs of a few kilobytes over a fresh directory, mounted in
// a mount namespace that the test process makes for itself (nobody else sees it, and it ends
// with the process). Where no namespace can be made (no right to), ok() is false and the test
// is skipped. Threads started after the namespace is made (export threads) are in it too.

#include <sched.h>
#include <sys/mount.h>

#include <QString>
#include <string>

#include "support/loopback_server.h"

namespace pelmora::testing {

class TinyDisk {
 public:
  explicit TinyDisk(const std::string& size) {
    static const bool own = ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    mounted_ =
        own && ::mount("tmpfs", Where(), "tmpfs", 0, ("mode=0777,size=" + size).c_str()) == 0;
  }
  ~TinyDisk() {
    if (mounted_) ::umount2(Where(), MNT_DETACH);
  }
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;

  bool ok() const { return mounted_; }
  QString path() const { return dir_.path(); }
  // Another size (room made, or taken), or read-only and back.
  bool Resize(const std::string& size) {
    return ::mount(nullptr, Where(), nullptr, MS_REMOUNT, ("size=" + size).c_str()) == 0;
  }
  bool ReadOnly(bool readOnly) {
    return ::mount(nullptr, Where(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) ==
           0;
  }

 private:
  const char* Where() {
    where_ = dir_.path().toStdString();
    return where_.c_str();
  }
  TempDir dir_;
  std::string where_;
  bool mounted_ = false;
};

}  // namespace pelmora::testing

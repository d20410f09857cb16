#pragma once
// A process that can start no more threads, as one that has run out of address space: while a
// NoNewThreads lives, every thread started without a stack size of its own (std::thread,
// QThread, a plain pthread_create) wants a stack larger than the address space, and its start
// fails as the system's does (EAGAIN). Threads that run already go on.

#include <pthread.h>

#include <cstddef>

namespace pelmora::testing {

class NoNewThreads {
 public:
  NoNewThreads() {
    ::pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    ::pthread_attr_init(&huge);
    ::pthread_attr_setstacksize(&huge, std::size_t{1} << 47);
    ::pthread_setattr_default_np(&huge);
    ::pthread_attr_destroy(&huge);
  }
  ~NoNewThreads() {
    ::pthread_setattr_default_np(&saved_);
    ::pthread_attr_destroy(&saved_);
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

  // Whether a thread can be started now (it is started, and joined at once).
  static bool CanStartThread() {
    pthread_t thread;
    if (::pthread_create(
            &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0)
      return false;
    ::pthread_join(thread, nullptr);
    return true;
  }

 private:
  pthread_attr_t saved_;
};

}  // namespace pelmora::testing

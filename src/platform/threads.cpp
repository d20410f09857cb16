/*
 * Starts detached POSIX threads. StartThread puts the name and a copy of the routine into a heap
 * ThreadStart and passes it to the new thread. RunThread, on that thread, takes ownership of it,
 * names the thread and runs the routine.
 */
#include "platform/threads.h"

#include <pthread.h>

#include <memory>
#include <string>

namespace pelmora::platform {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> routine;
};

void* RunThread(void* argument) {
  const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  ::pthread_setname_np(::pthread_self(), start->name.c_str());
  start->routine();
  return nullptr;
}

}  // namespace

bool StartThread(const char* name, const std::function<void()>& routine) {
  // Linux thread names hold 15 bytes plus the terminator, and pthread_setname_np rejects longer
  // ones, so the name is cut first.
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::string(name).substr(0, 15), routine});
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = ::pthread_create(&thread, &attributes, RunThread, start.get());
  ::pthread_attr_destroy(&attributes);
  // On failure `start` still owns the copy and frees it on return.
  if (error != 0) return false;
  static_cast<void>(start.release());  // the thread's now: RunThread deletes it
  return true;
}

}  // namespace pelmora::platform

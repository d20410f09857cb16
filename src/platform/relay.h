#pragma once
// Handing work from any thread to the thread of an object, for as long as the object lives:
// work handed over runs there (from its event loop), and nothing runs once the object is gone,
// also when it goes while work is on its way.

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace pelmora::platform {

class Relay {
 public:
  // A relay to `target`, which it stops serving when `target` is destroyed. Call it on the
  // target's thread; share it with the threads that hand work over.
  static std::shared_ptr<Relay> To(QObject* target);

  // Runs `work` on the target's thread, later, unless the target is gone by then. Any thread.
  void Post(std::function<void()> work);

 private:
  std::mutex mutex_;
  QObject* target_ = nullptr;  // null once it is being destroyed
};

}  // namespace pelmora::platform

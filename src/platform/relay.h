#pragma once
// Handing work from any thread to the thread of an object, for as long as the object lives:
// work handed over runs there (from its event loop), in the order handed over, and nothing runs
// once the object is gone, also when it goes while work is on its way (the work is then
// destroyed there, unrun).
//
// The work itself passes through the relay's own mutex, not through Qt's queue of posted events:
// what the work holds is the target thread's with all that the handing thread did before, and
// a thread sanitizer, which cannot see the locks inside Qt's libraries, sees that too.

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace pelmora::platform {

class Relay : public std::enable_shared_from_this<Relay> {
 public:
  // A relay to `target`, which it stops serving when `target` is destroyed. Call it on the
  // target's thread; share it with the threads that hand work over.
  static std::shared_ptr<Relay> To(QObject* target);

  // Runs `work` on the target's thread, later, unless the target is gone by then. Any thread.
  void Post(std::function<void()> work);

  // Runs the work handed over so far, one at a time while the target lives; the target's thread.
  void RunPending();

 private:
  std::mutex mutex_;
  QObject* target_ = nullptr;    // null once it is being destroyed
  QObject* receiver_ = nullptr;  // on the target's thread, as long as the target lives
  std::deque<std::function<void()>> pending_;
  // The relay itself while work is pending: it lives until that work has run or is dropped,
  // whoever else lets go of it.
  std::shared_ptr<Relay> self_;
};

// Woken through Qt's queue, by name: the call carries nothing made by the handing thread. On the
// target's thread, for as long as the target lives.
class RelayReceiver : public QObject {
  Q_OBJECT
 public:
  explicit RelayReceiver(std::weak_ptr<Relay> relay);
  // Work under way may end the target, and with it this receiver: not inside its own call.
  void End();

 public slots:
  void RunPending();

 private:
  std::weak_ptr<Relay> relay_;
  bool running_ = false;
};

}  // namespace pelmora::platform

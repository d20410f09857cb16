#include "platform/relay.h"

namespace pelmora::platform {

RelayReceiver::RelayReceiver(std::weak_ptr<Relay> relay) : relay_(std::move(relay)) {}

void RelayReceiver::End() {
  if (running_)
    deleteLater();
  else
    delete this;
}

void RelayReceiver::RunPending() {
  running_ = true;
  if (const std::shared_ptr<Relay> relay = relay_.lock()) relay->RunPending();
  running_ = false;
}

std::shared_ptr<Relay> Relay::To(QObject* target) {
  auto relay = std::make_shared<Relay>();
  relay->target_ = target;
  auto* receiver = new RelayReceiver(relay);
  relay->receiver_ = receiver;
  // The object's end drops the work not yet run; from here on none is taken. The receiver goes
  // with it, and with the receiver the wake-ups still on their way.
  QObject::connect(target, &QObject::destroyed, [weak = std::weak_ptr<Relay>(relay), receiver] {
    std::deque<std::function<void()>> dropped;
    std::shared_ptr<Relay> kept;
    if (const auto alive = weak.lock()) {
      const std::lock_guard lock(alive->mutex_);
      alive->target_ = nullptr;
      alive->receiver_ = nullptr;
      dropped.swap(alive->pending_);
      kept = std::move(alive->self_);
    }
    receiver->End();
  });
  return relay;
}

void Relay::Post(std::function<void()> work) {
  const std::lock_guard lock(mutex_);
  if (!target_) return;
  pending_.push_back(std::move(work));
  // One wake-up for the work piled up since the last.
  if (pending_.size() == 1) {
    self_ = shared_from_this();
    QMetaObject::invokeMethod(receiver_, "RunPending", Qt::QueuedConnection);
  }
}

void Relay::RunPending() {
  // The caller holds the relay: what held it for the work may go.
  std::shared_ptr<Relay> kept;
  for (;;) {
    std::function<void()> work;
    {
      const std::lock_guard lock(mutex_);
      if (!target_ || pending_.empty()) {
        kept = std::move(self_);
        return;
      }
      work = std::move(pending_.front());
      pending_.pop_front();
    }
    // It may destroy the target: what is left is then dropped, unrun.
    work();
  }
}

}  // namespace pelmora::platform

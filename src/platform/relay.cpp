#include "platform/relay.h"

namespace pelmora::platform {

std::shared_ptr<Relay> Relay::To(QObject* target) {
  auto relay = std::make_shared<Relay>();
  relay->target_ = target;
  // The object's end removes the work already posted to it; from here on none is posted.
  QObject::connect(target, &QObject::destroyed, [weak = std::weak_ptr<Relay>(relay)] {
    if (const auto alive = weak.lock()) {
      const std::lock_guard lock(alive->mutex_);
      alive->target_ = nullptr;
    }
  });
  return relay;
}

void Relay::Post(std::function<void()> work) {
  const std::lock_guard lock(mutex_);
  if (target_) QMetaObject::invokeMethod(target_, std::move(work), Qt::QueuedConnection);
}

}  // namespace pelmora::platform

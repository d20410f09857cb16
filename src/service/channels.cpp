#include "service/channels.h"

#include <QPointer>

#include "pelmora_config.h"
#include "platform/wait.h"

namespace pelmora::service {

ServiceEndpoint ServiceEndpoint::Default() {
  return ServiceEndpoint{QStringLiteral(PELMORA_SERVICE_HOST), 1251, 1252};
}

CommandChannel::CommandChannel(ReplyRouter& router, QObject* parent)
    : TcpClient(parent), router_(router) {
  connect(
      this, &TcpClient::DataArrived, this,
      [this](const std::string& bytes, std::int64_t readAt) { Take(framer_.Feed(bytes), readAt); });
  connect(this, &TcpClient::Closed, this, [this] {
    if (Take(framer_.Flush(), platform::MonotonicMilliseconds())) emit ClosedByService();
  });
}

bool CommandChannel::Take(std::vector<std::string> answers, std::int64_t readAt) {
  // The answers of one arrival stand together in the queue, so each knows at once how many of
  // them come after it.
  for (std::size_t i = 0; i < answers.size(); ++i)
    queue_.push_back({std::move(answers[i]), {answers.size() - 1 - i, readAt}});
  // A handler may destroy this channel (and the router with it): then stop at once.
  const QPointer<CommandChannel> self(this);
  while (self && !queue_.empty()) {
    const Queued next = std::move(queue_.front());
    queue_.pop_front();
    router_.DispatchCommand(next.answer, next.arrival);
  }
  return !self.isNull();
}

NoticeChannel::NoticeChannel(ReplyRouter& router, QObject* parent) : TcpClient(parent) {
  connect(this, &TcpClient::DataArrived, this,
          [&router](const std::string& bytes) { router.DispatchNotice(bytes); });
}

}  // namespace pelmora::service

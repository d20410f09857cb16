#include "service/channels.h"

#include <QPointer>

#include "pelmora_config.h"

namespace pelmora::service {

ServiceEndpoint ServiceEndpoint::Default() {
  return ServiceEndpoint{QStringLiteral(PELMORA_SERVICE_HOST), 1251, 1252};
}

CommandChannel::CommandChannel(ReplyRouter& router, QObject* parent)
    : TcpClient(parent), router_(router) {
  connect(this, &TcpClient::DataArrived, this,
          [this](const std::string& bytes) { Take(framer_.Feed(bytes)); });
  connect(this, &TcpClient::Closed, this, [this] {
    if (Take(framer_.Flush())) emit ClosedByService();
  });
}

bool CommandChannel::Take(std::vector<std::string> answers) {
  const std::uint64_t arrival = ++arrivals_;
  for (std::string& answer : answers) queue_.push_back({std::move(answer), arrival});
  // A handler may destroy this channel (and the router with it): then stop at once.
  const QPointer<CommandChannel> self(this);
  while (self && !queue_.empty()) {
    const Queued next = std::move(queue_.front());
    queue_.pop_front();
    // The answers of one arrival stand together in the queue.
    std::size_t following = 0;
    while (following < queue_.size() && queue_[following].arrival == next.arrival) ++following;
    router_.DispatchCommand(next.answer, following);
  }
  return !self.isNull();
}

NoticeChannel::NoticeChannel(ReplyRouter& router, QObject* parent) : TcpClient(parent) {
  connect(this, &TcpClient::DataArrived, this,
          [&router](const std::string& bytes) { router.DispatchNotice(bytes); });
}

}  // namespace pelmora::service

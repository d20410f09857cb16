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
  // The answers of one arrival stand together in the queue, so each knows at once how many of
  // them come after it.
  for (std::size_t i = 0; i < answers.size(); ++i)
    queue_.push_back({std::move(answers[i]), answers.size() - 1 - i});
  // A handler may destroy this channel (and the router with it): then stop at once.
  const QPointer<CommandChannel> self(this);
  while (self && !queue_.empty()) {
    const Queued next = std::move(queue_.front());
    queue_.pop_front();
    router_.DispatchCommand(next.answer, next.following);
  }
  return !self.isNull();
}

NoticeChannel::NoticeChannel(ReplyRouter& router, QObject* parent) : TcpClient(parent) {
  connect(this, &TcpClient::DataArrived, this,
          [&router](const std::string& bytes) { router.DispatchNotice(bytes); });
}

}  // namespace pelmora::service

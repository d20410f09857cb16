#include "service/replyrouter.h"

#include <algorithm>

namespace pelmora::service {

ReplyRouter::~ReplyRouter() { *alive_ = false; }

namespace {
ReplyRouter::AnswerHandler Untold(ReplyRouter::Handler handler) {
  return [handler = std::move(handler)](const std::string& reply, std::size_t) { handler(reply); };
}
}  // namespace

void ReplyRouter::On(CommandReply kind, QObject* owner, Handler handler) {
  slots_.push_back({kind, owner, Untold(std::move(handler))});
}

void ReplyRouter::On(NoticeReply kind, QObject* owner, Handler handler) {
  slots_.push_back({kind, owner, Untold(std::move(handler))});
}

void ReplyRouter::OnAnswer(CommandReply kind, QObject* owner, AnswerHandler handler) {
  slots_.push_back({kind, owner, std::move(handler)});
}

template <typename Kinds>
void ReplyRouter::Dispatch(const Kinds& kinds, const std::string& reply, std::size_t following) {
  // Handlers may spin nested event loops, in which owners come and go, further replies are
  // routed and this router may be destroyed: each test works on a snapshot of the slots, skips
  // owners that have gone meanwhile, and nothing of the router is touched once it is gone.
  const std::shared_ptr<bool> alive = alive_;
  for (const auto kind : kinds) {
    if (!*alive) return;
    slots_.erase(
        std::remove_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.owner; }),
        slots_.end());
    const std::vector<Slot> snapshot = slots_;
    for (const Slot& s : snapshot) {
      if (!*alive) return;
      if (s.kind != Kind(kind) || !s.owner) continue;
      s.handler(reply, following);
    }
  }
}

void ReplyRouter::DispatchCommand(std::string_view answer, std::size_t following) {
  const std::string reply = ReplyText(answer);
  Dispatch(MatchCommandReply(reply), reply, following);
}

void ReplyRouter::DispatchNotice(std::string_view arrival) {
  const std::string reply = ReplyText(arrival);
  Dispatch(MatchNoticeReply(reply), reply, 0);
}

}  // namespace pelmora::service

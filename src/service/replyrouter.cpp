#include "service/replyrouter.h"

#include <algorithm>

namespace pelmora::service {

ReplyRouter::~ReplyRouter() { *alive_ = false; }

namespace {
// A handler that has no use for where an answer stood.
ReplyRouter::AnswerHandler IgnoringArrival(ReplyRouter::Handler handler) {
  return [handler = std::move(handler)](const std::string& reply, const AnswerArrival&) {
    handler(reply);
  };
}
}  // namespace

void ReplyRouter::On(CommandReply kind, QObject* owner, Handler handler) {
  slots_.push_back({kind, owner, IgnoringArrival(std::move(handler))});
}

void ReplyRouter::On(NoticeReply kind, QObject* owner, Handler handler) {
  slots_.push_back({kind, owner, IgnoringArrival(std::move(handler))});
}

void ReplyRouter::OnAnswer(CommandReply kind, QObject* owner, AnswerHandler handler) {
  slots_.push_back({kind, owner, std::move(handler)});
}

template <typename Kinds>
void ReplyRouter::Dispatch(const Kinds& kinds, const std::string& reply,
                           const AnswerArrival& arrival) {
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
      s.handler(reply, arrival);
    }
  }
}

void ReplyRouter::DispatchCommand(std::string_view answer, const AnswerArrival& arrival) {
  const std::string reply = ReplyText(answer);
  Dispatch(MatchCommandReply(reply), reply, arrival);
}

void ReplyRouter::DispatchNotice(std::string_view arrival) {
  const std::string reply = ReplyText(arrival);
  Dispatch(MatchNoticeReply(reply), reply, {});
}

}  // namespace pelmora::service

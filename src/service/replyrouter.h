#pragma once
// Routes each recognised reply to the handlers its owners registered. The router knows the
// tests and the handler slots, not the windows: a window registers when it exists, and its
// handlers are dropped when it is destroyed.
//
// On the command channel the router is fed answers, not arrivals: CommandChannel frames the
// arrivals (AnswerFramer) and dispatches each answer on its own, oldest first, saying with each
// how many answers of the same arrival follow it and when that arrival's bytes were read. Every
// non-empty answer that is none of the four equality words reaches the QueryAnswer handlers,
// whatever it says.
//
// A handler may spin a nested event loop in which further answers are routed and in which the
// router itself may be destroyed (its owner window closed). Dispatch stops quietly when that
// happens: no handler runs, and nothing of the router is touched, after its destruction.

#include <QObject>
#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "service/messages.h"

namespace pelmora::service {

// Where a command-channel answer stood in the byte stream.
struct AnswerArrival {
  // How many answers of the same arrival come after it (0 for the last or only one): when one
  // arrival frames into several answers, the oldest of them can be told from the newest.
  std::size_t answersBehind = 0;
  // When the arrival's bytes were read from the socket (platform::MonotonicMilliseconds), which
  // may be well before the event loop hands the answer on.
  std::int64_t readAt = 0;
};

class ReplyRouter {
 public:
  // All handlers of one dispatch are given the same text: the dispatch's own copy of the reply
  // (cut at the first NUL), held on the dispatch's stack. It stays valid until the dispatch
  // returns, nested event loops and the router's destruction included; a handler that keeps it
  // longer copies it.
  using Handler = std::function<void(const std::string& reply)>;
  // A command-channel handler that is also told where the answer stood in the byte stream.
  using AnswerHandler = std::function<void(const std::string& reply, const AnswerArrival& arrival)>;

  ReplyRouter() = default;
  ~ReplyRouter();
  ReplyRouter(const ReplyRouter&) = delete;
  ReplyRouter& operator=(const ReplyRouter&) = delete;

  void On(CommandReply kind, QObject* owner, Handler handler);
  void On(NoticeReply kind, QObject* owner, Handler handler);
  void OnAnswer(CommandReply kind, QObject* owner, AnswerHandler handler);

  // One command-channel answer (already framed) or one notice-channel arrival each: cut at the
  // first NUL, run the channel's tests, call the handlers of every test that holds, in table order,
  // and for each test in the order they were registered.
  void DispatchCommand(std::string_view answer, const AnswerArrival& arrival = {});
  void DispatchNotice(std::string_view arrival);

 private:
  // Which reply of which channel: the two channels' kinds never compare equal.
  using Kind = std::variant<CommandReply, NoticeReply>;
  struct Slot {
    Kind kind;
    QPointer<QObject> owner;
    AnswerHandler handler;
  };
  template <typename Kinds>
  void Dispatch(const Kinds& kinds, const std::string& reply, const AnswerArrival& arrival);
  std::vector<Slot> slots_;
  // False from the start of the destructor on; dispatches in progress hold a share of it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelmora::service

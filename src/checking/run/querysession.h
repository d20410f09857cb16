#pragma once
// What the work window needs of the logged-in session, and the query request of one number.

#include <QPointer>
#include <functional>
#include <string>

#include "service/channels.h"
#include "service/reconnect.h"
#include "service/replyrouter.h"

namespace pelmora::checking {

// The reply routing, both channels, and the account and password boxes as they read at the
// moment of asking; with `reconnect`, the command channel is connected again by itself when it
// closes (none in tests that want a channel left closed).
struct QuerySession {
  service::ReplyRouter* router = nullptr;
  QPointer<service::CommandChannel> command;
  QPointer<service::NoticeChannel> notice;
  std::function<std::string()> account;
  std::function<std::string()> password;
  QPointer<service::Reconnector> reconnect = {};
};

// Whether the command channel is there and connected: queries can go out.
bool CanSendQueries(const QuerySession& session);

// Sends the query request for `number` on the command channel and, once the command channel has
// taken it, the query notice on the notice channel. False when the command channel is not
// connected or does not take the request.
bool SendNumberQuery(const QuerySession& session, const std::string& number);

}  // namespace pelmora::checking

/*
 * Checks that the command channel exists and is connected, then sends one number's query request
 * on it, followed by the query notice when a notice channel is there.
 */
#include "checking/run/querysession.h"

#include "service/messages.h"

namespace pelmora::checking {

bool CanSendQueries(const QuerySession& session) {
  return session.command && session.command->IsConnected();
}

bool SendNumberQuery(const QuerySession& session, const std::string& number) {
  if (!CanSendQueries(session)) return false;
  const std::string request = service::QueryRequest(session.account(), session.password(), number);
  if (!session.command->Send(request)) return false;
  // Sent only once the command channel took the request; the notice's own result is not checked,
  // so true still comes back if it fails.
  if (session.notice) session.notice->Send(service::QueryNotice());
  return true;
}

}  // namespace pelmora::checking

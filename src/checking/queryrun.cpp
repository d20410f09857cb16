#include "checking/queryrun.h"

#include "checking/numberlist.h"
#include "checking/statuscode.h"
#include "service/messages.h"
#include "text/gbk.h"
#include "text/jsondocument.h"

namespace pelmora::checking {

std::int32_t PendingRows::TakeOldest() {
  if (rows_.empty()) return -1;
  const std::int32_t row = rows_.front();
  rows_.pop_front();
  return row;
}

void ApplyQueryReply(NumberList& list, std::int32_t row, const std::string& answer) {
  std::string reply = answer;
  const std::string province = text::ReadJsonField(reply, "phoneList[0].province");
  const std::string city = text::ReadJsonField(reply, "phoneList[0].city");
  const std::string carrier = text::ReadJsonField(reply, "phoneList[0].operatorType");
  const std::string status = StatusWord(text::ReadJsonField(reply, "phoneList[0].phoneStatus"));
  list.SetCell(row, kCarrierColumn, province + city + carrier);
  list.SetCell(row, kStatusColumn, status);
}

void ApplyQueryAnswer(NumberList& list, PendingRows& pending, const std::string& answer) {
  const std::int32_t row = pending.TakeOldest();
  if (row < 0 || !text::GbkContains(answer, service::words::kRequestSucceeded)) return;
  ApplyQueryReply(list, row, answer);
}

void SendNumberQuery(const QuerySession& session, PendingRows& pending, std::int32_t row,
                     const std::string& number) {
  const std::string request = service::QueryRequest(session.account(), session.password(), number);
  if (session.command && session.command->Send(request)) pending.Sent(row);
  if (session.notice) session.notice->Send(service::QueryNotice());
}

}  // namespace pelmora::checking

#include "checking/run/queryreply.h"

#include "checking/list/numberlist.h"
#include "checking/list/statuscode.h"
#include "service/messages.h"
#include "text/gbk.h"
#include "text/jsondocument.h"

namespace pelmora::checking {

void ApplyQueryReply(NumberList& list, std::int32_t row, const std::string& answer) {
  std::string reply = answer;
  const std::string province = text::ReadJsonField(reply, "phoneList[0].province");
  const std::string city = text::ReadJsonField(reply, "phoneList[0].city");
  const std::string carrier = text::ReadJsonField(reply, "phoneList[0].operatorType");
  const std::string status = StatusWord(text::ReadJsonField(reply, "phoneList[0].phoneStatus"));
  list.SetCell(row, kCarrierColumn, province + city + carrier);
  list.SetCell(row, kStatusColumn, status);
}

ReplyFacts ReadReplyFacts(const std::string& answer) {
  ReplyFacts facts;
  if (!text::GbkContains(answer, service::words::kRequestSucceeded)) return facts;
  std::string reply = answer;
  std::string number = text::ReadJsonField(reply, "phoneList[0].mobile");
  if (number == text::kParseFailed) return facts;
  facts.selfEvident = true;
  facts.number = std::move(number);
  return facts;
}

}  // namespace pelmora::checking

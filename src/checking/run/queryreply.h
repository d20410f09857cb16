#pragma once
// What a successful answer writes into its row, and what a reply tells of its query.

#include <cstdint>
#include <string>

#include "checking/run/answerpairing.h"

namespace pelmora::checking {

class NumberList;

// Reads place, carrier and status from a successful answer and writes them into `row` (a row
// that does not exist is left alone). An answer that does not parse writes the failure texts.
void ApplyQueryReply(NumberList& list, std::int32_t row, const std::string& answer);

// Whether a reply is a successful answer that reads as JSON, and the number it names
// (phoneList[0].mobile), for pairing it with its query.
ReplyFacts ReadReplyFacts(const std::string& answer);

}  // namespace pelmora::checking

#pragma once
// What a successful answer writes into its row.

#include <cstdint>
#include <string>

namespace pelmora::checking {

class NumberList;

// Reads place, carrier and status from a successful answer and writes them into `row` (a row
// that does not exist is left alone). An answer that does not parse writes the failure texts.
void ApplyQueryReply(NumberList& list, std::int32_t row, const std::string& answer);

}  // namespace pelmora::checking

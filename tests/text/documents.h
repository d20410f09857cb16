#pragma once
// Helpers of the JSON document tests.

#include <string>

#include "platform/codepage.h"
#include "platform/scriptengine.h"
#include "text/jsondocument.h"

namespace pelmora::testing {

inline std::string Gbk(const char* utf8) { return platform::Utf8ToGbkBytes(utf8); }

// What a document's engine says about a script (for looking behind the document's back).
inline std::string Peek(const text::JsonDocument& doc, const std::string& script) {
  return doc.Engine() ? doc.Engine()->EvalText(script) : std::string("no engine");
}

}  // namespace pelmora::testing

#pragma once
// The words that the service's status values "0" to "5" stand for, in GBK as the list shows
// them, and the result files as the names stand on disk (UTF-8): one named after each word, in
// that order, then the file of the rows with no status word.

#include <string>

namespace pelmora::testing {

inline const std::string kStatusWords[6] = {
    "\xBF\xD5\xBA\xC5",          // 空号
    "\xCA\xB5\xBA\xC5",          // 实号
    "\xCD\xA3\xBB\xFA",          // 停机
    "\xBF\xE2\xCE\xDE",          // 库无
    "\xB3\xC1\xC4\xAC\xBA\xC5",  // 沉默号
    "\xB7\xE7\xCF\xD5\xBA\xC5",  // 风险号
};

inline const char* const kResultFileNames[7] = {"空号.txt",   "实号.txt",   "停机.txt",  "库无.txt",
                                                "沉默号.txt", "风险号.txt", "无结果.txt"};

}  // namespace pelmora::testing

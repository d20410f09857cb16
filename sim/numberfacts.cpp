/*
 * Derives what the simulated service answers about a number, each fact from the number alone: a
 * status digit from its digits, and a carrier from its first three digits. For 11-digit numbers it
 * adds a province and city from libphonenumber's offline geocoder in Chinese, converted to GBK.
 * StatusFileName maps the status through AllResultFileNames, whose first six entries are indexed
 * by status and whose last is the no-result file.
 */
#include "numberfacts.h"

#include <phonenumbers/geocoding/phonenumber_offline_geocoder.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>

#include <algorithm>

#include "platform/codepage.h"

namespace pelmora::sim {
namespace {

constexpr std::string_view kMobile = "\xD2\xC6\xB6\xAF";     // 移动
constexpr std::string_view kUnicom = "\xC1\xAA\xCD\xA8";     // 联通
constexpr std::string_view kTelecom = "\xB5\xE7\xD0\xC5";    // 电信
constexpr std::string_view kBroadcast = "\xB9\xE3\xB5\xE7";  // 广电

// China's mobile blocks by their first three digits.
std::string CarrierOf(std::string_view tel) {
  if (tel.size() < 3 ||
      !std::all_of(tel.begin(), tel.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  // For example, "189…" gives 1*100 + 8*10 + 9 = 189, which the telecom list holds. The lists are
  // checked in order, and the first one that holds the block wins.
  const int block = (tel[0] - '0') * 100 + (tel[1] - '0') * 10 + (tel[2] - '0');
  static const int mobile[] = {134, 135, 136, 137, 138, 139, 147, 148, 150, 151, 152, 157, 158,
                               159, 165, 172, 178, 182, 183, 184, 187, 188, 195, 197, 198};
  static const int unicom[] = {130, 131, 132, 145, 146, 155, 156, 166,
                               167, 171, 175, 176, 185, 186, 196};
  static const int telecom[] = {133, 149, 153, 162, 173, 174, 177,
                                180, 181, 189, 190, 191, 193, 199};
  auto in = [block](const auto& blocks) {
    return std::find(std::begin(blocks), std::end(blocks), block) != std::end(blocks);
  };
  if (in(mobile)) return std::string(kMobile);
  if (in(unicom)) return std::string(kUnicom);
  if (in(telecom)) return std::string(kTelecom);
  if (block == 192) return std::string(kBroadcast);
  return {};
}

}  // namespace

// For example, "13800000000" sums to 12 with last digit 0, so 12 % 6 = 0. "12a3" sums to 6 with
// last digit 3, giving 3, the same as "123".
int StatusOf(std::string_view tel) {
  int sum = 0, last = 0;
  for (char c : tel)
    if (c >= '0' && c <= '9') {
      sum += c - '0';
      last = c - '0';
    }
  return (sum + last) % 6;
}

// StatusOf depends on this order: indexes 0..5 are statuses, so StatusFileName never picks the
// no-result file at index 6.
std::vector<std::string> AllResultFileNames() {
  return {"空号.txt",   "实号.txt",   "停机.txt",        "库无.txt",
          "沉默号.txt", "风险号.txt", NoResultFileName()};
}

std::string NoResultFileName() { return "无结果.txt"; }

std::string StatusFileName(std::string_view tel) { return AllResultFileNames()[StatusOf(tel)]; }

void SplitPlace(const std::string& utf8, std::string& province, std::string& city) {
  auto withoutCitySuffix = [](std::string s) {
    const std::string shi = "市";
    // The size test is strict, so a string that is only 市 keeps it instead of becoming empty.
    if (s.size() > shi.size() && s.compare(s.size() - shi.size(), shi.size(), shi) == 0)
      s.erase(s.size() - shi.size());
    return s;
  };
  province.clear();
  city.clear();
  if (utf8.empty() || utf8 == "中国") return;
  const std::string sheng = "省";
  if (const size_t p = utf8.find(sheng); p != std::string::npos) {
    province = utf8.substr(0, p);
    city = withoutCitySuffix(utf8.substr(p + sheng.size()));
    return;
  }
  // Municipalities and autonomous regions carry no 省.
  static const char* const regions[] = {"北京", "上海", "天津", "重庆", "内蒙古", "广西",
                                        "西藏", "宁夏", "新疆", "香港", "澳门"};
  // Regions are matched as prefixes, in table order. For example, "上海浦东新区" matches 上海 and leaves
  // the rest "浦东新区" as the city unchanged, since it has no trailing 市.
  for (const std::string region : regions) {
    if (utf8.compare(0, region.size(), region) != 0) continue;
    province = region;
    const std::string rest = utf8.substr(region.size());
    city = rest.empty() || rest == "市" ? region : withoutCitySuffix(rest);
    return;
  }
  province = withoutCitySuffix(utf8);  // a place of unknown shape: all of it as the province
}

NumberFacts FactsOf(std::string_view tel) {
  NumberFacts facts;
  facts.status = StatusOf(tel);
  facts.carrier = CarrierOf(tel);
  if (tel.size() != 11 ||
      !std::all_of(tel.begin(), tel.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return facts;
  using i18n::phonenumbers::PhoneNumber;
  using i18n::phonenumbers::PhoneNumberOfflineGeocoder;
  using i18n::phonenumbers::PhoneNumberUtil;
  // The geocoder is built once, on the first call with an 11-digit number, and every later call
  // reuses it.
  static PhoneNumberOfflineGeocoder geocoder;
  PhoneNumber number;
  // A number the parser rejects keeps the status and carrier already set, but gets no place.
  if (PhoneNumberUtil::GetInstance()->Parse("+86" + std::string(tel), "CN", &number) !=
      PhoneNumberUtil::NO_PARSING_ERROR)
    return facts;
  std::string province, city;
  SplitPlace(geocoder.GetDescriptionForNumber(number, icu::Locale("zh")), province, city);
  facts.province = platform::Utf8ToGbkBytes(province);
  facts.city = platform::Utf8ToGbkBytes(city);
  return facts;
}

}  // namespace pelmora::sim

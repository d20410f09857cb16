#pragma once
// What the stand-in service knows about a number: its place, carrier and status.

#include <string>
#include <string_view>
#include <vector>

namespace pelmora::sim {

// Place and carrier of a number, and its status digit.
struct NumberFacts {
  std::string province;  // e.g. 广东 (GBK); empty when the geocoder knows no place
  std::string city;      // e.g. 深圳 (GBK); a municipality's name for its own numbers
  std::string carrier;   // 移动, 联通, 电信, 广电 (GBK) or empty for an unknown block
  int status = 0;        // 0..5
};

// Place from the offline geocoder in Chinese, for 11-digit numbers taken as +86 numbers, split
// by SplitPlace; carrier from the first three digits; status from StatusOf.
NumberFacts FactsOf(std::string_view tel);
// (sum of the decimal digits + the last digit) mod 6; other bytes are skipped, "" gives 0.
int StatusOf(std::string_view tel);
// A geocoder description (UTF-8) as province and city (UTF-8): "广东省深圳市" -> 广东, 深圳;
// "北京市" -> 北京, 北京; "内蒙古呼和浩特市" -> 内蒙古, 呼和浩特; "新疆哈密地区" -> 新疆, 哈密地区;
// "中国" or "" -> both empty. A trailing 市 of the city is dropped, nothing else.
void SplitPlace(const std::string& utf8, std::string& province, std::string& city);
// The result file ("空号.txt" … "风险号.txt", UTF-8 names) a number's status sorts it into.
std::string StatusFileName(std::string_view tel);
// The file the client saves the numbers into that got no answer: "无结果.txt".
std::string NoResultFileName();
// Every file the client saves: the six of the statuses, then NoResultFileName.
std::vector<std::string> AllResultFileNames();

}  // namespace pelmora::sim

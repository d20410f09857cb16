#include "checking/run/runprogress.h"

#include <algorithm>

#include "checking/list/statuscode.h"

namespace pelmora::checking {

namespace {
std::uint8_t ClassOf(std::string_view status) {
  return static_cast<std::uint8_t>(StatusIndexOf(status));
}
}  // namespace

void RunProgress::Started(int rows, std::int64_t leastGap) {
  // A run with nothing sent yet, and no pace of its own yet.
  Resumed(rows, 0, {});
  ends_.clear();
  leastGap_ = leastGap;
}

void RunProgress::Resumed(int rows, int sent, const std::function<std::string(int)>& statusOf) {
  state_ = State::Running;
  class_.assign(static_cast<std::size_t>(std::max(rows, 0)), kNotEnded);
  done_ = 0;
  counts_.fill(0);
  for (int row = 0; row < std::min(sent, this->rows()); ++row) {
    const std::uint8_t c = ClassOf(statusOf(row));
    class_[static_cast<std::size_t>(row)] = c;
    ++counts_[c];
    ++done_;
  }
}

void RunProgress::QueryEnded(int row, std::string_view status, std::int64_t now) {
  if (row < 0 || row >= rows()) return;
  std::uint8_t& c = class_[static_cast<std::size_t>(row)];
  ends_.push_back(now);
  if (ends_.size() > kPaceQueries) ends_.pop_front();
  if (c != kNotEnded) return;
  c = ClassOf(status);
  ++counts_[c];
  ++done_;
}

void RunProgress::Done(int row, std::string_view status) {
  if (row < 0 || row >= rows()) return;
  std::uint8_t& c = class_[static_cast<std::size_t>(row)];
  if (c != kNotEnded) return;
  c = ClassOf(status);
  ++counts_[c];
  ++done_;
}

void RunProgress::RowFilled(int row, std::string_view status) {
  if (row < 0 || row >= rows()) return;
  std::uint8_t& c = class_[static_cast<std::size_t>(row)];
  // A row whose query has not ended yet is counted when it ends.
  if (c == kNotEnded) return;
  --counts_[c];
  c = ClassOf(status);
  ++counts_[c];
}

void RunProgress::Ended() {
  if (state_ == State::Running) state_ = State::Finished;
  wait_ = Wait::None;
}

void RunProgress::Waiting(Wait why) {
  if (state_ != State::Running) return;
  // The pace of the queries before a wait says nothing of the time the wait took.
  if (wait_ != Wait::None && why == Wait::None) ends_.clear();
  wait_ = why;
}

std::optional<std::int64_t> RunProgress::MillisecondsLeft() const {
  if (ends_.size() < 2) return std::nullopt;
  // From the first end kept to the last: the time from one end to the next is the gap between
  // two queries and an answer's time. The time from the start to the first end is only the
  // first answer's. No query goes out sooner than the least gap after the one before it, however
  // close together two ends came (a slow answer followed by a quick one).
  const std::int64_t pace = (ends_.back() - ends_.front()) / std::int64_t(ends_.size() - 1);
  return std::max(pace, leastGap_) * (rows() - done_);
}

namespace {
const char* const kDay = "\xCC\xEC";           // 天
const char* const kHour = "\xD0\xA1\xCA\xB1";  // 小时
const char* const kMinute = "\xB7\xD6";        // 分
const char* const kAbout = "\xD4\xBC ";        // 约
}  // namespace

std::string RunProgress::Duration(std::int64_t milliseconds) {
  if (milliseconds < 60000) return "\xB2\xBB\xB5\xBD 1 \xB7\xD6\xD6\xD3";  // 不到 1 分钟
  // To the nearest minute; from a day on, to the nearest hour.
  const std::int64_t minutes = (milliseconds + 30000) / 60000;
  const auto n = [](std::int64_t v) { return std::to_string(v); };
  if (minutes < 60) return kAbout + n(minutes) + " " + kMinute;
  if (minutes < 1440)
    return kAbout + n(minutes / 60) + " " + kHour + " " + n(minutes % 60) + " " + kMinute;
  const std::int64_t hours = (milliseconds + 1800000) / 3600000;
  return kAbout + n(hours / 24) + " " + kDay + " " + n(hours % 24) + " " + kHour;
}

std::string RunProgress::DoneText() const {
  if (state_ == State::NotStarted) return {};
  // 已查询 N / M
  return "\xD2\xD1\xB2\xE9\xD1\xAF " + std::to_string(done_) + " / " + std::to_string(rows());
}

std::string RunProgress::CountsText() const {
  if (state_ == State::NotStarted) return {};
  std::string text;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    text += i == kNoResult ? kNoResultWord : kStatusWords[i];
    text += " " + std::to_string(counts_[i]);
    text += i % 2 == 1 || i == kNoResult ? "\r\n" : "  ";
  }
  return text.substr(0, text.size() - 2);
}

std::string RunProgress::StateText() const {
  switch (state_) {
    case State::NotStarted:
      return "\xCE\xB4\xBF\xAA\xCA\xBC";  // 未开始
    case State::Finished:
      return "\xB2\xE9\xD1\xAF\xCD\xEA\xB3\xC9";  // 查询完成
    case State::Running:
      break;
  }
  if (wait_ == Wait::Connection) return std::string(kReconnectingText);
  if (wait_ == Wait::Points) return std::string(kPointsPausedText);
  const std::optional<std::int64_t> left = MillisecondsLeft();
  // Until the pace is known (again, after a wait).
  if (!left) return "\xCA\xA3\xD3\xE0\xCA\xB1\xBC\xE4\xBC\xC6\xCB\xE3\xD6\xD0";  // 剩余时间计算中
  return "\xCA\xA3\xD3\xE0" + Duration(*left);                                   // 剩余
}

}  // namespace pelmora::checking

#include "checking/answerpairing.h"

#include <algorithm>

namespace pelmora::checking {

void AnswerPairing::Sent(std::int32_t row, std::int64_t now) {
  open_.push_back({row, now, now + times_.giveUp, false});
  nextSendAt_ = now + times_.gap;
  // Queries given up long ago will not be answered any more: a late answer comes before the
  // answers of the queries sent after it.
  std::size_t givenUp = open_.size() - 1;
  while (givenUp > kMaxGivenUp) {
    open_.pop_front();
    --givenUp;
  }
}

bool AnswerPairing::AnyGivenUpBy(std::int64_t time) const {
  return std::any_of(open_.begin(), open_.end(),
                     [time](const Open& o) { return o.givenUp && o.giveUpAt <= time; });
}

std::vector<Paired> AnswerPairing::GiveUpDue(std::int64_t now) {
  // While answers are held, the quiet time decides whose they are: the waiting query may
  // already have its answer among them.
  if (!held_.empty() || !waiting() || open_.back().giveUpAt > now) return {};
  open_.back().givenUp = true;
  return {{open_.back().row, {}, true, false}};
}

std::vector<Paired> AnswerPairing::Answer(std::string answer, std::size_t answersBehind,
                                          std::int64_t readAt) {
  std::vector<Paired> settled;
  if (held_.empty()) {
    settled = GiveUpDue(readAt);
    if (!AnyGivenUpBy(readAt)) {
      // Nothing given up when the bytes were read: the oldest open query waited for them then
      // (also when its give-up has come since, before the answer was handed on).
      if (open_.empty() || answersBehind >= 1) return settled;
      const Open own = open_.front();
      open_.pop_front();
      recent_.push_back(readAt - own.sentAt);
      if (recent_.size() > kRecentAnswers) recent_.pop_front();
      settled.push_back({own.row, std::move(answer), false, own.givenUp});
      return settled;
    }
  }
  // A query has been given up: hold the answer until the quiet time tells whose it is. Even
  // when every open query seems to have an answer: garbage may have framed into more than one.
  held_.push_back(std::move(answer));
  quietUntil_ = readAt + QuietTime();
  return settled;
}

std::vector<Paired> AnswerPairing::Settle() {
  // The answers held are the newest open queries', in order; older queries given up get none,
  // and of more answers than open queries the oldest change nothing.
  std::vector<Paired> settled;
  const std::size_t n = std::min(held_.size(), open_.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Open& query = open_[open_.size() - n + i];
    settled.push_back({query.row, std::move(held_[held_.size() - n + i]), false, query.givenUp});
  }
  open_.clear();
  held_.clear();
  return settled;
}

std::vector<Paired> AnswerPairing::Tick(std::int64_t now) {
  if (!held_.empty() && now >= quietUntil_) return Settle();
  return GiveUpDue(now);
}

void AnswerPairing::Forget() {
  open_.clear();
  held_.clear();
}

bool AnswerPairing::MaySend(std::int64_t now) const {
  return held_.empty() && !waiting() && now >= nextSendAt_;
}

std::int64_t AnswerPairing::NextDeadline() const {
  if (!held_.empty()) return quietUntil_;
  if (waiting()) return open_.back().giveUpAt;
  return nextSendAt_;
}

std::int64_t AnswerPairing::QuietTime() const {
  const std::int64_t longest =
      recent_.empty() ? 0 : *std::max_element(recent_.begin(), recent_.end());
  return std::max(times_.quietLeast, 3 * longest);
}

}  // namespace pelmora::checking

#include "checking/run/answerpairing.h"

#include <algorithm>

namespace pelmora::checking {

void AnswerPairing::Sent(std::int32_t row, std::string number, std::int64_t now) {
  sentNumbers_.push_back(number);
  if (sentNumbers_.size() > kRememberedNumbers) sentNumbers_.pop_front();
  open_.push_back({row, std::move(number), now, now + times_.giveUp, false});
  nextSendAt_ = now + times_.gap;
  // Queries given up long ago will not be answered by order any more: a late answer comes before
  // the answers of the queries sent after it.
  std::size_t givenUp = open_.size() - 1;
  while (givenUp > kMaxGivenUp) {
    KeepAnswerable(std::move(open_.front()), now);
    open_.pop_front();
    --givenUp;
  }
}

void AnswerPairing::KeepAnswerable(Open query, std::int64_t now) {
  query.giveUpAt = (query.givenUp ? query.giveUpAt : now) + times_.answerable;
  unanswered_.push_back(std::move(query));
  while (unanswered_.size() > kMaxGivenUp) unanswered_.pop_front();
}

void AnswerPairing::ForgetUnanswered(std::int32_t row) {
  unanswered_.erase(std::remove_if(unanswered_.begin(), unanswered_.end(),
                                   [row](const Open& o) { return o.row == row; }),
                    unanswered_.end());
}

bool AnswerPairing::AnyGivenUpBy(std::int64_t time) const {
  return std::any_of(open_.begin(), open_.end(),
                     [time](const Open& o) { return o.givenUp && o.giveUpAt <= time; });
}

bool AnswerPairing::AnyGivenUp() const {
  return std::any_of(open_.begin(), open_.end(), [](const Open& o) { return o.givenUp; });
}

void AnswerPairing::DropUnanswerable(std::int64_t now) {
  while (!unanswered_.empty() && unanswered_.front().giveUpAt < now) unanswered_.pop_front();
  if (waiting() || !held_.empty()) return;
  while (!open_.empty() && open_.front().giveUpAt + times_.answerable < now) open_.pop_front();
}

std::int64_t AnswerPairing::AnswerableUntil(std::int64_t now) const {
  std::int64_t until = 0;
  for (const Open& query : unanswered_) until = std::max(until, query.giveUpAt);
  for (const Open& query : open_)
    if (query.givenUp) until = std::max(until, query.giveUpAt + times_.answerable);
  return until > now ? until : 0;
}

std::vector<Paired> AnswerPairing::GiveUpDue(std::int64_t now) {
  // While replies are held, the quiet time decides whose they are: the waiting query may
  // already have its answer among them.
  if (!held_.empty() || !waiting() || open_.back().giveUpAt > now) return {};
  open_.back().givenUp = true;
  return {{open_.back().row, {}, true, false}};
}

void AnswerPairing::RecordAnswerTime(std::int64_t ms) {
  recent_.push_back(ms);
  if (recent_.size() > kRecentAnswers) recent_.pop_front();
}

Paired AnswerPairing::TakeOldest(std::string answer, std::int64_t readAt) {
  Open own = std::move(open_.front());
  open_.pop_front();
  if (!own.givenUp) RecordAnswerTime(readAt - own.sentAt);
  return {own.row, std::move(answer), false, own.givenUp};
}

bool AnswerPairing::TakeNamed(std::string& answer, const std::string& number, std::int64_t readAt,
                              std::vector<Paired>& settled) {
  if (number.empty()) return false;
  const auto named = [&number](const Open& o) { return o.number == number; };
  // The queries that ended without an answer were all sent before the open ones.
  if (const auto it = std::find_if(unanswered_.begin(), unanswered_.end(), named);
      it != unanswered_.end()) {
    settled.push_back({it->row, std::move(answer), false, true});
    unanswered_.erase(it);
    return true;
  }
  const auto it = std::find_if(open_.begin(), open_.end(), named);
  if (it == open_.end()) {
    // Another number sent lately: the answer of a query that can no longer be answered.
    return std::find(sentNumbers_.begin(), sentNumbers_.end(), number) != sentNumbers_.end();
  }
  const Open own = std::move(*it);
  open_.erase(it);
  if (!own.givenUp) RecordAnswerTime(readAt - own.sentAt);
  settled.push_back({own.row, std::move(answer), false, own.givenUp});
  // Replies held for want of it have no query left to belong to.
  if (open_.empty()) held_.clear();
  return true;
}

std::vector<Paired> AnswerPairing::Answer(std::string answer, const ReplyFacts& facts,
                                          std::size_t answersBehind, std::int64_t readAt) {
  std::vector<Paired> settled;
  if (held_.empty()) settled = GiveUpDue(readAt);
  DropUnanswerable(readAt);
  if (facts.selfEvident && TakeNamed(answer, facts.number, readAt, settled)) return settled;
  if (held_.empty() && !AnyGivenUpBy(readAt)) {
    // Nothing given up when the bytes were read: the oldest open query waited for them then
    // (also when its give-up has come since, before the reply was handed on).
    if (open_.empty() || answersBehind >= 1) return settled;
    if (facts.selfEvident) {
      settled.push_back(TakeOldest(std::move(answer), readAt));
      return settled;
    }
    // A refusal, a text or garbage: the true answer may still be behind it.
  } else if (facts.selfEvident && !held_.empty() && open_.size() == 1 && !AnyGivenUp()) {
    // Nothing given up, so the replies held stand in front of this answer: it is the waiting
    // query's.
    held_.clear();
    settled.push_back(TakeOldest(std::move(answer), readAt));
    return settled;
  }
  // Hold the reply until the quiet time tells whose it is. Even when every open query seems to
  // have an answer: garbage may have framed into more than one.
  Hold(std::move(answer), facts.selfEvident, readAt);
  if (HeldTooLong(readAt)) {
    std::vector<Paired> rest = Settle(readAt);
    settled.insert(settled.end(), std::make_move_iterator(rest.begin()),
                   std::make_move_iterator(rest.end()));
  }
  return settled;
}

void AnswerPairing::Hold(std::string answer, bool selfEvident, std::int64_t readAt) {
  if (held_.empty()) heldSince_ = readAt;
  held_.push_back({std::move(answer), selfEvident});
  quietUntil_ = readAt + QuietTime();
}

bool AnswerPairing::HeldTooLong(std::int64_t now) const {
  return !held_.empty() && (held_.size() >= kMaxHeld || now - heldSince_ >= kMaxHeldMilliseconds);
}

std::vector<Paired> AnswerPairing::Settle(std::int64_t now) {
  // The replies held are the newest open queries', in order; older queries given up get none,
  // and of more replies than open queries the oldest change nothing.
  std::vector<Paired> settled;
  const std::size_t n = std::min(held_.size(), open_.size());
  for (std::size_t i = 0; i < open_.size(); ++i) {
    Open& query = open_[i];
    if (i + n < open_.size()) {
      if (query.givenUp) KeepAnswerable(std::move(query), now);
      continue;
    }
    HeldReply& reply = held_[held_.size() - open_.size() + i];
    settled.push_back({query.row, std::move(reply.answer), false, query.givenUp});
    // A refusal settles nothing for good: the true answer may yet come, naming its number.
    if (!reply.selfEvident) KeepAnswerable(std::move(query), now);
  }
  open_.clear();
  held_.clear();
  return settled;
}

std::vector<Paired> AnswerPairing::Tick(std::int64_t now) {
  if (!held_.empty() && (now >= quietUntil_ || HeldTooLong(now))) return Settle(now);
  return GiveUpDue(now);
}

std::vector<Paired> AnswerPairing::Forget() {
  std::vector<Paired> settled;
  if (!held_.empty() && held_.size() == open_.size()) {
    for (std::size_t i = 0; i < open_.size(); ++i)
      settled.push_back({open_[i].row, std::move(held_[i].answer), false, open_[i].givenUp});
  }
  open_.clear();
  unanswered_.clear();
  held_.clear();
  return settled;
}

bool AnswerPairing::MaySend(std::int64_t now) const {
  return held_.empty() && !waiting() && now >= nextSendAt_;
}

std::int64_t AnswerPairing::NextDeadline() const {
  if (!held_.empty()) return std::min(quietUntil_, heldSince_ + kMaxHeldMilliseconds);
  if (waiting()) return open_.back().giveUpAt;
  return nextSendAt_;
}

std::int64_t AnswerPairing::QuietTime() const {
  const std::int64_t longest =
      recent_.empty() ? 0 : *std::max_element(recent_.begin(), recent_.end());
  return std::max(times_.quietLeast, 3 * longest);
}

}  // namespace pelmora::checking

// Query answers paired with their queries, against a model of the service: a serial service that
// takes the queries in order and works on one at a time, as the real one does. The input says,
// query by query, what the service does with it; the client's side is wired as the run wires it
// (channel, framer, router, AnswerPairing, the row writes), on a clock of the harness's own, and
// sends the next query whenever the pairing lets it.
//
// Input format: the first byte's lowest bit says whether the service's answers name the number
// asked about (phoneList[0].mobile); then three bytes per query (the list has one row per query,
// at most kMaxRows):
// - first byte c: c % 8 is what the service does:
//   0 to 3: answers successfully after the second byte × 12 ms (at most 3 s), with the status
//           value c / 32 % 8 (6 and 7 are values outside the status words);
//   4: answers successfully, but late: 15 s + the second byte × 200 ms;
//   5: drops the query (no answer ever);
//   6: refuses it (an answer without 请求成功) after the second byte × 12 ms;
//   7: answers with garbage: the second byte's count of input bytes that follow, as they are
//      (the letters P and 8 taken out, so garbage never names a row or a number), unless it
//      still owes an earlier answer: then refuses;
//   c / 8 % 2: the answer goes out in one write with the next one;
//   c / 16 % 2: the answer's write reaches the client in two reads, cut after second byte bytes.
// - third byte d: d % 4 is a reply the service sends in front of the answer, at once, in a write
//   of its own: none, a refusal, a text (点数不足), or a text holding 请求成功 that is not JSON.
//
// While the service still owes an earlier answer, the query it takes next is answered as an
// ordinary one (success or refusal, within the quiet time, in a write of its own): a late answer
// together with a fault right behind it is what the order of answers cannot tell (see the
// README). And when the answers do not name their numbers, an answer behind a reply in front of
// it comes within the quiet time (not late, in a write of its own, not held back for the next
// answer), for the same reason. Where they name them, neither is ruled
// out.
//
// What must hold, whatever the input: every row shows its own answer or none (a failure text at
// most), never another row's place or status. And when the service makes no fault, every row is
// filled.

#include <QObject>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "checking/list/numberlist.h"
#include "checking/list/statuscode.h"
#include "checking/run/answerpairing.h"
#include "checking/run/queryreply.h"
#include "fuzz_support.h"
#include "service/channels.h"
#include "service/messages.h"
#include "service/replyrouter.h"
#include "text/gbk.h"

namespace checking = pelmora::checking;
namespace service = pelmora::service;

namespace {

constexpr std::size_t kMaxRows = 24;

std::string Number(std::size_t row) { return "1380013800" + std::to_string(row); }

// {"code":0,"msg":"请求成功","phoneList":[{"mobile":"<number>","province":"P<row>","city":"C",
// "operatorType":"T","phoneStatus":"<value>"}]}, "mobile" only when the service names numbers.
std::string SuccessfulAnswer(std::size_t row, char status, bool echo) {
  return "{\"code\":0,\"msg\":\"\xC7\xEB\xC7\xF3\xB3\xC9\xB9\xA6\",\"phoneList\":[{" +
         (echo ? "\"mobile\":\"" + Number(row) + "\"," : std::string()) + "\"province\":\"P" +
         std::to_string(row) + "\",\"city\":\"C\",\"operatorType\":\"T\",\"phoneStatus\":\"" +
         status + "\"}]}";
}
const std::string kRefusal =
    "{\"code\":3,\"msg\":\"\xCF\xB5\xCD\xB3\xB7\xB1\xC3\xA6\"}";  // 系统繁忙
// What the service may send in front of an answer: a refusal, 点数不足, 错误 请求成功.
const std::string kInFront[] = {kRefusal, "\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3",
                                "\xB4\xED\xCE\xF3 \xC7\xEB\xC7\xF3\xB3\xC9\xB9\xA6"};

struct Write {
  std::int64_t at;
  std::string bytes;
  std::size_t cut;  // the client reads it in two pieces, cut here (0: in one)
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pelmora::fuzz::EnsureQtApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The service's writes, from the input.
  struct Plan {
    int kind;
    std::int64_t serviceMs;
    std::string answer;
    bool joinNext, split;
    std::size_t cut;
    std::string inFront;
  };
  if (size == 0) return 0;
  const bool echo = (data[0] & 1) != 0;
  std::vector<Plan> plans;
  bool faultless = true;
  for (std::size_t i = 1; i + 2 < size && plans.size() < kMaxRows;) {
    const std::uint8_t c = data[i], b = data[i + 1], d = data[i + 2];
    i += 3;
    Plan p{c % 8, b * 12, {}, (c / 8) % 2 == 1, (c / 16) % 2 == 1, b, {}};
    const std::size_t row = plans.size();
    if (p.kind <= 4) p.answer = SuccessfulAnswer(row, static_cast<char>('0' + (c / 32) % 8), echo);
    if (p.kind == 4) p.serviceMs = 15000 + b * 200;
    if (p.kind == 6) p.answer = kRefusal;
    if (p.kind == 7) {
      const std::size_t n = std::min<std::size_t>(b, size - i);
      p.answer.assign(reinterpret_cast<const char*>(data + i), n);
      std::replace(p.answer.begin(), p.answer.end(), 'P', 'Q');
      std::replace(p.answer.begin(), p.answer.end(), '8', '9');
      i += n;
      p.serviceMs = 100;
    }
    if (d % 4 != 0) p.inFront = kInFront[d % 4 - 1];
    p.serviceMs = p.kind == 4 ? p.serviceMs : std::min<std::int64_t>(p.serviceMs, 3000);
    faultless = faultless && p.kind <= 3 && !p.joinNext && p.inFront.empty();
    plans.push_back(std::move(p));
  }
  if (plans.empty()) return 0;

  checking::NumberList list;
  for (std::size_t row = 0; row < plans.size(); ++row)
    list.SetCell(list.AppendRow(), checking::kNumberColumn, Number(row));

  service::ReplyRouter router;
  service::CommandChannel channel(router, nullptr);
  checking::AnswerPairing pairing;
  std::int64_t now = 0;
  const auto take = [&](const std::vector<checking::Paired>& settled) {
    for (const checking::Paired& p : settled)
      if (!p.givenUp && pelmora::text::GbkContains(p.answer, service::words::kRequestSucceeded))
        checking::ApplyQueryReply(list, p.row, p.answer);
  };
  QObject owner;
  router.OnAnswer(service::CommandReply::QueryAnswer, &owner,
                  [&](const std::string& answer, const service::AnswerArrival& arrival) {
                    take(pairing.Answer(answer, checking::ReadReplyFacts(answer),
                                        arrival.answersBehind, arrival.readAt));
                  });

  std::deque<Write> writes;
  bool joinNext = false;
  std::int64_t busyUntil = 0;
  std::size_t next = 0;
  while (true) {
    if (next < plans.size() && pairing.MaySend(now)) {
      Plan& p = plans[next];
      // While the service still owes an earlier answer (late, or held back to go out with the
      // next one), the answer behind it comes within the quiet time: no drop, no garbage
      // (which may frame into no answer), no second late answer, no reply in front of it and no
      // answer held back for the next one. With a late answer, any of them makes two faults that
      // the order cannot tell apart. Nor can it tell a reply in front of an answer that comes
      // after the quiet time from a refusal followed by the next query's answer.
      const bool owing = busyUntil > now || !writes.empty();
      if (owing && !echo) {
        if (p.kind == 4 || p.kind == 5) p.kind = 0, p.answer = SuccessfulAnswer(next, '1', echo);
        if (p.kind == 7) p.kind = 6, p.answer = kRefusal;
        p.joinNext = false;
        p.inFront.clear();
      }
      if (!echo && p.kind == 4) p.inFront.clear();
      if ((owing || !p.inFront.empty()) && !echo && p.kind != 4) {
        p.serviceMs = std::min<std::int64_t>(p.serviceMs, pairing.QuietTime() - 1);
        p.joinNext = false;
      }
      pairing.Sent(static_cast<std::int32_t>(next), Number(next), now);
      const std::int64_t starts = std::max(busyUntil, now);
      busyUntil = starts + p.serviceMs;
      if (!p.inFront.empty()) {
        if (joinNext) writes.back().at = starts;
        writes.push_back({starts, p.inFront, 0});
        joinNext = false;
      }
      if (p.kind != 5) {
        if (joinNext) {
          writes.back().at = busyUntil;
          writes.back().bytes += p.answer;
        } else {
          writes.push_back({busyUntil, p.answer, 0});
        }
        if (p.split) writes.back().cut = p.cut;
        joinNext = p.joinNext;
      }
      ++next;
      continue;
    }
    std::optional<std::int64_t> due;
    if (!writes.empty() && !(joinNext && writes.size() == 1 && next < plans.size()))
      due = writes.front().at;
    if (next < plans.size() || pairing.waiting() || pairing.held() > 0)
      due = std::min(due.value_or(INT64_MAX), std::max(now, pairing.NextDeadline()));
    if (!due) break;
    now = *due;
    take(pairing.Tick(now));
    if (!writes.empty() && writes.front().at <= now &&
        !(joinNext && writes.size() == 1 && next < plans.size())) {
      const Write w = writes.front();
      writes.pop_front();
      if (w.cut > 0 && w.cut < w.bytes.size()) {
        emit channel.DataArrived(w.bytes.substr(0, w.cut), w.at);
        emit channel.DataArrived(w.bytes.substr(w.cut), w.at);
      } else {
        emit channel.DataArrived(w.bytes, w.at);
      }
    }
  }
  emit channel.Closed();

  const std::string failed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败
  for (std::size_t row = 0; row < plans.size(); ++row) {
    const std::string carrier = list.GetCell(static_cast<int>(row), checking::kCarrierColumn);
    const std::string status = list.GetCell(static_cast<int>(row), checking::kStatusColumn);
    const std::string own = "P" + std::to_string(row) + "CT";
    const bool filledByOwn = carrier == own;
    FUZZ_CHECK(carrier.empty() || filledByOwn || carrier == failed + failed + failed);
    if (filledByOwn) {
      const char value = plans[row].answer[plans[row].answer.size() - 5];
      FUZZ_CHECK(status == checking::StatusWord(std::string(1, value)));
    }
    if (faultless) FUZZ_CHECK(filledByOwn);
  }
  return 0;
}

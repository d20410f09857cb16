// Query answers paired with their requests. The input is a run of events on one unconnected
// CommandChannel, whose socket signals are emitted here: requests sent for the rows of a small
// NumberList, data arrivals and the service's close. Channel, router, waiting requests and list
// are wired as the query window wires them.
//
// Input format, repeated to the end or until kMaxFills rows have been filled: one control byte c,
// then by c % 8, with k = c / 8:
// - 0: a request for row k % (kRows + 1) has been sent (row kRows does not exist);
// - 1: an arrival of n bytes, n being the next byte;
// - 2: an arrival of the next n bytes (n the next byte) repeated 64 times the byte after them,
//   up to a little over the bound on holding, and no more than kRepeatBudget bytes per input;
// - 3: for an even k the service closes the connection, for an odd k the oldest waiting request
//   is given up;
// - 4: a successful answer with the status value k % 8, arriving in two pieces cut after as many
//   bytes as the next byte says (whole when that is 0 or past its end);
// - 5: a refusal, for an even k the JSON answer {"code":3,"msg":"系统繁忙"}, for an odd k
//   the text "点数不足，请充值";
// - 6: the equality word k % 4 (登陆成功, 登陆失败, 注册成功, 用户名已存在) as one arrival;
// - 7: an arrival of the next k bytes.
//
// Invariants, against a queue of the rows sent kept here and a framer of its own fed the same
// arrivals:
// - the query handler gets the answers of each arrival in order, each with the number of
//   answers of that arrival after it;
// - an answer whose arrival still brings more answers (itself included) than requests wait uses
//   up nothing and writes nothing; any other answer handed to the query handler uses up exactly
//   the oldest waiting request; other answers use up nothing;
// - an answer writes the carrier and status cells of its own request's row and of no other, and
//   only when it holds "请求成功": a refusal, or an answer while nothing waits, writes nothing;
// - a successful answer built here lands in its request's row with its own carrier and status;
// - the number cells never change; after a close nothing waits and nothing is held;
// - at most AnswerFramer::kMaxHeld bytes are held after any arrival.

#include <QObject>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "checking/numberlist.h"
#include "checking/queryrun.h"
#include "checking/statuscode.h"
#include "fuzz_support.h"
#include "platform/wait.h"
#include "service/answerframer.h"
#include "service/channels.h"
#include "service/messages.h"
#include "service/replyrouter.h"

using pelmora::fuzz::ContainsAtCharacter;
namespace checking = pelmora::checking;
namespace service = pelmora::service;

namespace {

constexpr int kRows = 3;
// A filled row costs four JSON readings, each in an engine of its own: an input ends once this
// many rows have been filled.
constexpr int kMaxFills = 3;
// Enough to pass the bound on holding twice.
constexpr std::size_t kRepeatBudget = 2 * (service::AnswerFramer::kMaxHeld + 4096);
// A value no reading of an answer gives: a lone lead byte at the end is never a whole text.
const std::string kUntouched = "\x81";

// {"code":0,"msg":"请求成功","phoneList":[{..."province":"广东","city":"深圳",
// "operatorType":"移动","phoneStatus":"<value>"}]}
std::string SuccessfulAnswer(char status) {
  return std::string(
             "{\"code\":0,\"msg\":\"\xC7\xEB\xC7\xF3\xB3\xC9\xB9\xA6\",\"phoneList\":[{"
             "\"mobile\":\"13800138000\",\"province\":\"\xB9\xE3\xB6\xAB\",\"city\":"
             "\"\xC9\xEE\xDB\xDA\",\"operatorType\":\"\xD2\xC6\xB6\xAF\",\"phoneStatus\":\"") +
         status + "\"}]}";
}
const std::string kCarrier = "\xB9\xE3\xB6\xAB\xC9\xEE\xDB\xDA\xD2\xC6\xB6\xAF";  // 广东深圳移动

const std::string kRefusals[2] = {
    "{\"code\":3,\"msg\":\"\xCF\xB5\xCD\xB3\xB7\xB1\xC3\xA6\"}",          // 系统繁忙
    "\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3\xA3\xAC\xC7\xEB\xB3\xE4\xD6\xB5"};  // 点数不足，请充值

const std::string_view kEqualityWords[4] = {
    service::words::kLoginAccepted, service::words::kLoginRefused,
    service::words::kRegisterAccepted, service::words::kNameTaken};

std::string_view WithoutTrailingBlanks(std::string_view s) {
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The status value of an answer built by SuccessfulAnswer, or 0 when it is not one.
char BuiltStatus(std::string_view answer) {
  answer = WithoutTrailingBlanks(answer);
  const std::string probe = SuccessfulAnswer('0');
  if (answer.size() != probe.size()) return 0;
  const std::size_t at = probe.size() - std::string_view("0\"}]}").size();  // the value's place
  const char status = answer[at];
  return std::string(answer.substr(0, at)) + status + std::string(answer.substr(at + 1)) ==
                 SuccessfulAnswer(status)
             ? status
             : 0;
}

std::string ExpectedStatus(char value) {
  if (value >= '0' && value <= '5')
    return std::string(checking::kStatusWords[static_cast<std::size_t>(value - '0')]);
  return std::string(1, value);
}

std::string NumberOf(int row) { return "1380013800" + std::to_string(row); }

bool IsQueryAnswer(const std::string& answer) {
  const auto kinds = service::MatchCommandReply(service::ReplyText(answer));
  return std::find(kinds.begin(), kinds.end(), service::CommandReply::QueryAnswer) != kinds.end();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pelmora::fuzz::EnsureQtApplication();
  // No request is given up by the clock here (only by the input): its time is hours.
  static const pelmora::platform::ScopedWaitScale kNoTimeLimit(1000.0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  service::ReplyRouter router;
  service::CommandChannel channel(router, nullptr);
  checking::NumberList list;
  checking::PendingRows pending;
  std::deque<std::int32_t> waiting;  // the rows sent and not yet answered, oldest first
  int filled = 0;
  service::AnswerFramer shadow;       // frames the arrivals as the channel does
  std::vector<std::string> expected;  // the answers of the arrival being handled
  std::size_t cursor = 0;             // the next of them
  const auto skipOthers = [&] {
    while (cursor < expected.size() && !IsQueryAnswer(expected[cursor])) ++cursor;
  };
  for (int row = 0; row < kRows; ++row) {
    FUZZ_CHECK(list.AppendRow() == row);
    list.SetCell(row, checking::kNumberColumn, NumberOf(row));
  }

  const auto checkWaiting = [&] { FUZZ_CHECK(pending.size() == waiting.size()); };

  QObject window;
  router.OnAnswer(
      service::CommandReply::QueryAnswer, &window,
      [&](const std::string& answer, std::size_t following) {
        checkWaiting();
        skipOthers();
        FUZZ_CHECK(cursor < expected.size() && expected[cursor] == answer);
        FUZZ_CHECK(following == expected.size() - 1 - cursor);
        ++cursor;
        for (int row = 0; row < kRows; ++row) {
          list.SetCell(row, checking::kCarrierColumn, kUntouched);
          list.SetCell(row, checking::kStatusColumn, kUntouched);
        }
        const bool dropped = following >= waiting.size();
        const std::int32_t own = dropped ? -1 : waiting.front();
        if (!dropped) waiting.pop_front();

        checking::ApplyQueryAnswer(list, pending, answer, following);

        checkWaiting();
        const bool fills = own >= 0 && own < kRows &&
                           ContainsAtCharacter(answer, service::words::kRequestSucceeded);
        filled += fills ? 1 : 0;
        for (int row = 0; row < kRows; ++row) {
          const std::string carrier = list.GetCell(row, checking::kCarrierColumn);
          const std::string status = list.GetCell(row, checking::kStatusColumn);
          if (row == own && fills) {
            FUZZ_CHECK(carrier != kUntouched && status != kUntouched);
          } else {
            FUZZ_CHECK(carrier == kUntouched && status == kUntouched);
          }
          FUZZ_CHECK(list.GetCell(row, checking::kNumberColumn) == NumberOf(row));
        }
        if (const char built = BuiltStatus(answer); built != 0 && fills) {
          FUZZ_CHECK(list.GetCell(own, checking::kCarrierColumn) == kCarrier);
          FUZZ_CHECK(list.GetCell(own, checking::kStatusColumn) == ExpectedStatus(built));
        }
      });
  // The window forgets the waiting requests when the service closes the connection.
  QObject::connect(&channel, &service::CommandChannel::ClosedByService, &window,
                   [&] { pending.Forget(); });

  const auto arrive = [&](std::string_view bytes) {
    if (bytes.empty()) return;  // a read notification never carries nothing
    expected = shadow.Feed(bytes);
    cursor = 0;
    emit channel.DataArrived(std::string(bytes));
    skipOthers();
    FUZZ_CHECK(cursor == expected.size());
    FUZZ_CHECK(channel.HeldAnswer().size() <= service::AnswerFramer::kMaxHeld);
    checkWaiting();
  };

  std::size_t repeated = 0;
  std::size_t i = 0;
  const auto next = [&]() -> std::size_t { return i < size ? data[i++] : 0; };
  const auto bytes = [&](std::size_t n) {
    n = std::min(n, size - i);
    const std::string_view taken(reinterpret_cast<const char*>(data + i), n);
    i += n;
    return taken;
  };
  while (i < size && filled < kMaxFills) {
    const std::size_t control = next();
    const std::size_t k = control / 8;
    switch (control % 8) {
      case 0: {
        const auto row = static_cast<std::int32_t>(k % (kRows + 1));
        pending.Sent(row);
        waiting.push_back(row);
        break;
      }
      case 1:
        arrive(bytes(next()));
        break;
      case 2: {
        const std::string_view piece = bytes(next());
        const std::size_t times = std::min(next() * 64, (service::AnswerFramer::kMaxHeld + 4096) /
                                                            std::max<std::size_t>(piece.size(), 1));
        std::string arrival;
        for (std::size_t t = 0; t < times && repeated + arrival.size() < kRepeatBudget; ++t)
          arrival += piece;
        repeated += arrival.size();
        arrive(arrival);
        break;
      }
      case 3:
        if (k % 2 == 1) {
          pending.GiveUpOldest();
          if (!waiting.empty()) waiting.pop_front();
          checkWaiting();
          break;
        }
        expected = shadow.Flush();
        cursor = 0;
        emit channel.Closed();
        skipOthers();
        FUZZ_CHECK(cursor == expected.size());
        waiting.clear();
        FUZZ_CHECK(channel.HeldAnswer().empty());
        checkWaiting();
        break;
      case 4: {
        const std::string answer = SuccessfulAnswer(static_cast<char>('0' + k % 8));
        const std::size_t cut = std::min(next(), answer.size());
        arrive(std::string_view(answer).substr(0, cut));
        arrive(std::string_view(answer).substr(cut));
        break;
      }
      case 5:
        arrive(kRefusals[k % 2]);
        break;
      case 6:
        arrive(kEqualityWords[k % 4]);
        break;
      default:
        arrive(bytes(k));
        break;
    }
  }
  return 0;
}

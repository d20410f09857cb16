// Answers paired with the requests they answer: the rows of the requests sent wait oldest first,
// and each answer to a query uses up the oldest one. The service here answers in the order of
// the requests, as the real one does; every case says which row each answer must end up in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checking/numberlist.h"
#include "checking/queryrun.h"
#include "service/messages.h"
#include "support/statuswords.h"

using namespace pelmora;
using pelmora::testing::kStatusWords;

namespace {

const std::string kSuccess(service::words::kRequestSucceeded);
const std::string kFailed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败
const std::string kUnreadable = kFailed + kFailed + kFailed;
const char* const kNumbers[] = {"13800138000", "13910001231", "15012345672", "18602112343"};

std::string Answer(const std::string& province, const std::string& city, const std::string& carrier,
                   const std::string& statusJson) {
  return "{\"code\":0,\"msg\":\"" + kSuccess + "\",\"phoneList\":[{\"province\":\"" + province +
         "\",\"city\":\"" + city + "\",\"operatorType\":\"" + carrier +
         "\",\"phoneStatus\":" + statusJson + "}]}";
}

// The service's answer for the number of row `row`: place "P<row>", carrier 移动, status <row>.
std::string AnswerFor(int row) {
  return Answer("P" + std::to_string(row), "\xC9\xEE\xDB\xDA", "\xD2\xC6\xB6\xAF",
                std::to_string(row));  // 深圳 移动
}

// What the row of `row` shows once its own answer is in.
std::pair<std::string, std::string> FilledBy(int row) {
  return {"P" + std::to_string(row) + "\xC9\xEE\xDB\xDA\xD2\xC6\xB6\xAF", kStatusWords[row]};
}

// One step of a case: a request sent for a row, an answer, or the connection closed.
struct Step {
  enum Kind { Send, Reply, Close } kind;
  int row = 0;         // Send: the row asked about
  std::string answer;  // Reply: the answer's bytes
};
Step S(int row) { return {Step::Send, row, {}}; }
Step A(int row) { return {Step::Reply, 0, AnswerFor(row)}; }
Step R(const std::string& text) { return {Step::Reply, 0, text}; }
const Step kClose{Step::Close, 0, {}};

const std::string kBusy = "{\"code\":3,\"msg\":\"\xCF\xB5\xCD\xB3\xB7\xB1\xC3\xA6\"}";  // 系统繁忙
const std::string kNoPoints =
    "\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3\xA3\xAC\xC7\xEB\xB3\xE4\xD6\xB5";  // 点数不足，请充值
// Text with the success word that is no JSON answer.
const std::string kBroken = "{\"code\":0,\"msg\":\"" + kSuccess + "\",\"phoneList\":[{\"pro";

using Cells = std::pair<std::string, std::string>;
const Cells kEmpty;

TEST(Pairing, EveryAnswerFillsTheRowOfItsOwnRequest) {
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::vector<Cells> rows;  // columns "运营商" and "状态" of rows 0 to 3 afterwards
    std::int32_t next;        // ReplyRowIndex afterwards
  } cases[] = {
      {"every answer successful",
       {S(0), S(1), A(0), S(2), A(1), S(3), A(2), A(3)},
       {FilledBy(0), FilledBy(1), FilledBy(2), FilledBy(3)},
       -1},
      {"refusal at the start",
       {S(0), S(1), S(2), R(kBusy), A(1), A(2)},
       {kEmpty, FilledBy(1), FilledBy(2), kEmpty},
       -1},
      {"refusal in the middle, answers already waiting",
       {S(0), A(0), S(1), S(2), S(3), R(kNoPoints), A(2)},
       {FilledBy(0), kEmpty, FilledBy(2), kEmpty},
       3},
      {"refusal at the end",
       {S(0), S(1), S(2), S(3), A(0), A(1), A(2), R(kBusy)},
       {FilledBy(0), FilledBy(1), FilledBy(2), kEmpty},
       -1},
      {"two refusals in a row",
       {S(0), S(1), S(2), S(3), A(0), R(kBusy), R("error"), A(3)},
       {FilledBy(0), kEmpty, kEmpty, FilledBy(3)},
       -1},
      {"unreadable answer with the success word fills its own row",
       {S(0), S(1), S(2), R(kBroken), A(1), A(2)},
       {{kUnreadable, kFailed}, FilledBy(1), FilledBy(2), kEmpty},
       -1},
      {"answers while no request waits change nothing",
       {A(0), S(1), R(kBusy), A(2), S(3), A(3), A(1)},
       {kEmpty, kEmpty, kEmpty, FilledBy(3)},
       -1},
      // A second run started inside a wait of the first sends every row again; the first run
      // then sends the rest of its rows.
      {"second run inside a wait",
       {S(0), S(1), A(0), S(0), S(1), S(2), A(1), R(kBusy), S(3), A(1), S(2), A(2), S(3), A(3),
        A(2), A(3)},
       {FilledBy(0), FilledBy(1), FilledBy(2), FilledBy(3)},
       -1},
      {"second run inside a wait, the rows' later answers refused",
       {S(0), S(1), S(2), A(0), S(0), S(1), S(2), A(1), A(2), R(kBusy), R(kBusy), R(kNoPoints)},
       {FilledBy(0), FilledBy(1), FilledBy(2), kEmpty},
       -1},
      {"connection closed with requests waiting",
       {S(0), S(1), S(2), A(0), kClose, A(2)},
       {FilledBy(0), kEmpty, kEmpty, kEmpty},
       -1},
      {"requests sent after a close wait again",
       {S(0), S(1), kClose, S(2), S(3), A(2)},
       {kEmpty, kEmpty, FilledBy(2), kEmpty},
       3},
      // (The answer to the request for row 7 is about some other number; it lands nowhere.)
      {"request for a row the list does not have",
       {S(7), S(1), A(3), A(1)},
       {kEmpty, FilledBy(1), kEmpty, kEmpty},
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    checking::NumberList list;
    for (const char* number : kNumbers) list.SetCell(list.AppendRow(), 1, number);
    checking::PendingRows pending;
    for (const Step& step : c.steps) {
      if (step.kind == Step::Send) pending.Sent(step.row);
      if (step.kind == Step::Reply) checking::ApplyQueryAnswer(list, pending, step.answer);
      if (step.kind == Step::Close) pending.Forget();
    }
    ASSERT_EQ(list.RowCount(), 4);
    for (int row = 0; row < 4; ++row) {
      EXPECT_EQ(list.GetCell(row, 1), kNumbers[row]);
      EXPECT_EQ((Cells{list.GetCell(row, 2), list.GetCell(row, 3)}), c.rows[size_t(row)]) << row;
    }
    EXPECT_EQ(pending.ReplyRowIndex(), c.next);
  }
}

TEST(Pairing, RowsWaitOldestFirst) {
  checking::PendingRows pending;
  EXPECT_EQ(pending.ReplyRowIndex(), -1);
  EXPECT_EQ(pending.TakeOldest(), -1);
  for (int row : {2, 0, 2}) pending.Sent(row);
  EXPECT_EQ(pending.size(), 3u);
  for (int row : {2, 0, 2}) {
    EXPECT_EQ(pending.ReplyRowIndex(), row);
    EXPECT_EQ(pending.TakeOldest(), row);
  }
  EXPECT_EQ(pending.ReplyRowIndex(), -1);
  pending.Sent(5);
  pending.Forget();
  EXPECT_EQ(pending.size(), 0u);
  EXPECT_EQ(pending.TakeOldest(), -1);
}

TEST(ApplyQueryReply, StatusWordsAndPlaceJoinedWithoutSeparator) {
  const struct {
    std::string statusJson;
    std::string shown;
  } cases[] = {
      {"0", kStatusWords[0]}, {"\"1\"", kStatusWords[1]},
      {"2", kStatusWords[2]}, {"\"3\"", kStatusWords[3]},
      {"3", kStatusWords[3]}, {"4", kStatusWords[4]},
      {"5", kStatusWords[5]}, {"6", "6"},
      {"\" 3\"", " 3"},       {"\"03\"", "03"},
      {"null", "null"},
  };
  checking::NumberList list;
  for (size_t i = 0; i < std::size(cases); ++i) list.AppendRow();
  for (size_t i = 0; i < std::size(cases); ++i) {
    checking::ApplyQueryReply(
        list, int(i),
        Answer("\xB9\xE3\xB6\xAB", "\xC9\xEE\xDB\xDA", "\xD2\xC6\xB6\xAF", cases[i].statusJson));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(list.GetCell(int(i), 3), cases[i].shown) << cases[i].statusJson;
    EXPECT_EQ(list.GetCell(int(i), 2),
              "\xB9\xE3\xB6\xAB\xC9\xEE\xDB\xDA\xD2\xC6\xB6\xAF");  // 广东深圳移动
  }
}

TEST(ApplyQueryReply, BadAnswersFillTheRowWithFailureTexts) {
  checking::NumberList list;
  for (int i = 0; i < 3; ++i) list.AppendRow();
  // Two answers run together into one text do not parse: the failure text four times.
  const std::string a = Answer("a", "b", "c", "1");
  checking::ApplyQueryReply(list, 1, a + a);
  EXPECT_EQ(list.GetCell(1, 2), kUnreadable);
  EXPECT_EQ(list.GetCell(1, 3), kFailed);
  // An answer without the fields: empty place, empty status.
  checking::ApplyQueryReply(list, 1, "{\"msg\":\"" + kSuccess + "\",\"phoneList\":[]}");
  EXPECT_EQ(list.GetCell(1, 2), "");
  EXPECT_EQ(list.GetCell(1, 3), "");
  // Rows the list does not have: nothing changes.
  for (int row : {-1, 3}) checking::ApplyQueryReply(list, row, a);
  EXPECT_EQ(list.RowCount(), 3);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(list.GetCell(row, 2), "") << row;
}

}  // namespace

// Answers paired with the requests they answer: the rows of the requests sent wait oldest first,
// each answer to a query uses up the oldest one, and of one arrival's answers those beyond the
// requests waiting are the oldest and are dropped. The service here answers in the order of the
// requests, as the real one does; every case says which row each answer must end up in.

#include <gtest/gtest.h>

#include <QThread>
#include <string>
#include <vector>

#include "checking/numberlist.h"
#include "checking/queryrun.h"
#include "platform/wait.h"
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

// One step of a case: a request sent for a row, one arrival framed into answers, the oldest
// waiting request given up, or the connection closed.
struct Step {
  enum Kind { Send, Arrival, GiveUp, Close } kind;
  int row = 0;                       // Send: the row asked about
  std::vector<std::string> answers;  // Arrival: its answers, in order
};
Step S(int row) { return {Step::Send, row, {}}; }
std::string Of(int row) { return AnswerFor(row); }
// One arrival holding one answer, or several.
Step A(int row) { return {Step::Arrival, 0, {AnswerFor(row)}}; }
Step R(const std::string& text) { return {Step::Arrival, 0, {text}}; }
Step In(std::vector<std::string> answers) { return {Step::Arrival, 0, std::move(answers)}; }
const Step kGiveUp{Step::GiveUp, 0, {}};
const Step kClose{Step::Close, 0, {}};

const std::string kBusy = "{\"code\":3,\"msg\":\"\xCF\xB5\xCD\xB3\xB7\xB1\xC3\xA6\"}";  // 系统繁忙
const std::string kNoPoints =
    "\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3\xA3\xAC\xC7\xEB\xB3\xE4\xD6\xB5";  // 点数不足，请充值
// Text with the success word that is no JSON answer.
const std::string kBroken = "{\"code\":0,\"msg\":\"" + kSuccess + "\",\"phoneList\":[{\"pro";
const std::string kGarbage = "\x9A\x01garbage\xFE";

using Cells = std::pair<std::string, std::string>;
const Cells kEmpty;

TEST(Pairing, EveryAnswerFillsTheRowOfItsOwnRequest) {
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::vector<Cells> rows;  // columns "运营商" and "状态" of rows 0 to 3 afterwards
    std::size_t waiting;      // requests still waiting afterwards
  } cases[] = {
      {"one in flight, every answer successful",
       {S(0), A(0), S(1), A(1), S(2), A(2), S(3), A(3)},
       {FilledBy(0), FilledBy(1), FilledBy(2), FilledBy(3)},
       0},
      {"refusals write nothing and use their request up",
       {S(0), R(kBusy), S(1), A(1), S(2), R(kNoPoints), S(3), A(3)},
       {kEmpty, FilledBy(1), kEmpty, FilledBy(3)},
       0},
      {"several waiting: refusal in the middle, answers already waiting",
       {S(0), A(0), S(1), S(2), S(3), R(kNoPoints), A(2)},
       {FilledBy(0), kEmpty, FilledBy(2), kEmpty},
       1},
      {"unreadable answer with the success word fills its own row",
       {S(0), R(kBroken), S(1), A(1), S(2), A(2)},
       {{kUnreadable, kFailed}, FilledBy(1), FilledBy(2), kEmpty},
       0},
      {"answers while no request waits change nothing",
       {A(0), S(1), R(kBusy), A(2), S(3), A(3), A(1)},
       {kEmpty, kEmpty, kEmpty, FilledBy(3)},
       0},
      {"a silent request given up: its row stays, the next answers find their rows",
       {S(0), A(0), S(1), kGiveUp, S(2), A(2), S(3), A(3)},
       {FilledBy(0), kEmpty, FilledBy(2), FilledBy(3)},
       0},
      {"a late answer after the give-up, alone while nothing waits",
       {S(0), kGiveUp, S(1), A(1), A(0), S(2), A(2)},
       {kEmpty, FilledBy(1), FilledBy(2), kEmpty},
       0},
      {"a late answer after the give-up, in one arrival with the next answer",
       {S(0), kGiveUp, S(1), In({Of(0), Of(1)}), S(2), A(2)},
       {kEmpty, FilledBy(1), FilledBy(2), kEmpty},
       0},
      {"garbage then the true answer in one arrival",
       {S(0), In({kGarbage, Of(0)}), S(1), In({kBusy, kGarbage, Of(1)}), S(2), A(2)},
       {FilledBy(0), FilledBy(1), FilledBy(2), kEmpty},
       0},
      {"garbage then the true answer in two arrivals: the garbage uses the request up",
       {S(0), R(kGarbage), A(0), S(1), A(1)},
       {kEmpty, FilledBy(1), kEmpty, kEmpty},
       0},
      {"one arrival with as many answers as requests waiting gives each its own",
       {S(0), S(1), S(2), In({Of(0), kBusy, Of(2)}), S(3), A(3)},
       {FilledBy(0), kEmpty, FilledBy(2), FilledBy(3)},
       0},
      {"one arrival with fewer answers than requests waiting: the oldest are answered",
       {S(0), S(1), S(2), In({Of(0), Of(1)}), A(2)},
       {FilledBy(0), FilledBy(1), FilledBy(2), kEmpty},
       0},
      // A second run started inside a wait of the first sends every row again; the first run
      // then sends the rest of its rows, one request in flight throughout.
      {"second run inside a wait",
       {S(0), A(0), S(0), A(0), S(1), A(1), S(2), R(kBusy), S(3), A(3), S(1), A(1), S(2), A(2),
        S(3), A(3)},
       {FilledBy(0), FilledBy(1), FilledBy(2), FilledBy(3)},
       0},
      {"connection closed with a request waiting",
       {S(0), A(0), S(1), kClose, A(1)},
       {FilledBy(0), kEmpty, kEmpty, kEmpty},
       0},
      // (The answer to the request for row 7 is about some other number; it lands nowhere.)
      {"request for a row the list does not have",
       {S(7), A(3), S(1), A(1)},
       {kEmpty, FilledBy(1), kEmpty, kEmpty},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    checking::NumberList list;
    for (const char* number : kNumbers) list.SetCell(list.AppendRow(), 1, number);
    checking::PendingRows pending;
    for (const Step& step : c.steps) {
      if (step.kind == Step::Send) pending.Sent(step.row);
      if (step.kind == Step::GiveUp) pending.GiveUpOldest();
      if (step.kind == Step::Close) pending.Forget();
      for (std::size_t i = 0; i < step.answers.size(); ++i)
        checking::ApplyQueryAnswer(list, pending, step.answers[i], step.answers.size() - 1 - i);
    }
    ASSERT_EQ(list.RowCount(), 4);
    for (int row = 0; row < 4; ++row) {
      EXPECT_EQ(list.GetCell(row, 1), kNumbers[row]);
      EXPECT_EQ((Cells{list.GetCell(row, 2), list.GetCell(row, 3)}), c.rows[size_t(row)]) << row;
    }
    EXPECT_EQ(pending.size(), c.waiting);
  }
}

TEST(Pairing, RowsWaitOldestFirstUntilAnsweredGivenUpOrForgotten) {
  checking::PendingRows pending;
  EXPECT_EQ(pending.TakeOldest(), -1);
  for (int row : {2, 0, 2, 1}) pending.Sent(row);
  EXPECT_EQ(pending.size(), 4u);
  for (int row : {2, 0}) EXPECT_EQ(pending.TakeOldest(), row);
  pending.GiveUpOldest();
  EXPECT_EQ(pending.TakeOldest(), 1);
  EXPECT_EQ(pending.TakeOldest(), -1);
  pending.Sent(5);
  pending.Forget();
  EXPECT_EQ(pending.size(), 0u);
  EXPECT_EQ(pending.TakeOldest(), -1);
}

TEST(Pairing, ARequestPastItsTimeIsGivenUpWhenTheNextAnswerComes) {
  const platform::ScopedWaitScale shortTimes(0.001);  // 15 ms
  checking::NumberList list;
  for (const char* number : kNumbers) list.SetCell(list.AppendRow(), 1, number);
  checking::PendingRows pending;
  pending.Sent(0);
  QThread::msleep(30);
  checking::ApplyQueryAnswer(list, pending, AnswerFor(0));
  EXPECT_EQ(pending.size(), 0u);
  EXPECT_EQ((Cells{list.GetCell(0, 2), list.GetCell(0, 3)}), kEmpty);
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

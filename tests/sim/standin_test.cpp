// The stand-in's logic without sockets: what it takes for each of the client's messages, the
// facts it gives for a number, and the answers it keeps for accounts and points.

#include <gtest/gtest.h>

#include "server.h"
#include "standin.h"
#include "text/gbk.h"
#include "text/jsondocument.h"
#include "wire.h"

using namespace pelmora;
using namespace pelmora::simtest;
using Kind = sim::CommandRequest::Kind;

namespace {

// Builds the expected request in the struct's field order (kind, user, digest, qq, tel), with
// every field after the kind empty unless given; Req(Kind::Unknown) therefore expects a request
// with no fields at all.
sim::CommandRequest Req(Kind kind, std::string user = {}, std::string digest = {},
                        std::string qq = {}, std::string tel = {}) {
  return sim::CommandRequest{kind, std::move(user), std::move(digest), std::move(qq),
                             std::move(tel)};
}

std::string Field(std::string reply, const char* path) { return text::ReadJsonField(reply, path); }

}  // namespace

namespace pelmora::sim {
// GoogleTest finds this PrintTo by argument-dependent lookup in the sim namespace, so a failed
// EXPECT_EQ on two requests prints the kind as a number and each field in quotes.
void PrintTo(const CommandRequest& r, std::ostream* os) {
  *os << "{kind " << int(r.kind) << ", user \"" << r.user << "\", pwd \"" << r.digest << "\", qq \""
      << r.qq << "\", tel \"" << r.tel << "\"}";
}
}  // namespace pelmora::sim

// The accepted cases require text such as ": ", "&pwd=", "&" and "=" inside the account or tel to
// stay in that field. The recognizer therefore cannot cut at the first separator it meets. Every
// near miss must come back as Unknown: one byte too many or too few, a wrong word, lines out of
// order, a missing blank after the colon, a missing field, or a leave word preceded by a stray GBK
// lead byte.
TEST(RecognizeCommand, TakesExactlyTheClientsFourMessages) {
  const std::string d = Digest("123456");
  const std::string account = "\xD5\xC5\xC8\xFD";  // 张三
  struct Case {
    const char* what;
    std::string bytes;
    sim::CommandRequest expected;
  } cases[] = {
      {"login", LoginBytes("demo", d), Req(Kind::Login, "demo", d)},
      {"login, both boxes empty", LoginBytes("", Digest("")), Req(Kind::Login, "", Digest(""))},
      {"login, account with ': '", LoginBytes("a: b", d), Req(Kind::Login, "a: b", d)},
      {"login, GBK account", LoginBytes(account, d), Req(Kind::Login, account, d)},
      {"register", RegisterBytes("demo01", d, "12345678"),
       Req(Kind::Register, "demo01", d, "12345678")},
      {"register, empty digest", RegisterBytes("demo01", "", "12345678"),
       Req(Kind::Register, "demo01", "", "12345678")},
      {"query", QueryBytes("demo", d, "13800138000"),
       Req(Kind::Query, "demo", d, "", "13800138000")},
      {"query, account with & and =", QueryBytes("a&b=c", d, "1"),
       Req(Kind::Query, "a&b=c", d, "", "1")},
      {"query, account with &pwd=", QueryBytes("x&pwd=y", d, "1"),
       Req(Kind::Query, "x&pwd=y", d, "", "1")},
      {"query, tel with & and =", QueryBytes("demo", d, "1&2=3"),
       Req(Kind::Query, "demo", d, "", "1&2=3")},
      {"query, empty fields", QueryBytes("", "", ""), Req(Kind::Query)},
      {"leave", LeaveBytes("demo01"), Req(Kind::Leave, "demo01")},
      {"leave, empty account", LeaveBytes(""), Req(Kind::Leave)},
      {"leave, GBK account", LeaveBytes(account), Req(Kind::Leave, account)},
      // Near misses get no answer at all.
      {"login ending in CR LF", LoginBytes("demo", d) + "\n", Req(Kind::Unknown)},
      {"login without its final CR",
       LoginBytes("demo", d).substr(0, LoginBytes("demo", d).size() - 1), Req(Kind::Unknown)},
      {"login with a trailing NUL", LoginBytes("demo", d) + std::string(1, '\0'),
       Req(Kind::Unknown)},
      {"login word wrong", "user: demo\r\npwd: " + d + "\r\nlogin: login\r", Req(Kind::Unknown)},
      {"lines out of order", "pwd: " + d + "\r\nuser: demo\r\nlogin: login-\r", Req(Kind::Unknown)},
      {"no blank after the colon", "user:demo\r\npwd: " + d + "\r\nlogin: login-\r",
       Req(Kind::Unknown)},
      {"register without qq", "user: a\r\npwd: " + d + "\r\nlogin: ret\r", Req(Kind::Unknown)},
      {"query without tel", "user=demo&pwd=" + d, Req(Kind::Unknown)},
      {"query in another order", "pwd=" + d + "&user=demo&tel=1", Req(Kind::Unknown)},
      {"leave split inside a character", "\xB0" + S(kLeave), Req(Kind::Unknown)},
      {"notice word on the command channel", S(kNotice), Req(Kind::Unknown)},
      {"empty", "", Req(Kind::Unknown)},
  };
  // This comparison relies on CommandRequest equality. Each failure is labelled with the case's
  // description, because one table row can fail without stopping the others.
  for (const auto& c : cases) EXPECT_EQ(sim::RecognizeCommand(c.bytes), c.expected) << c.what;
}

// One arrival may hold several queries back to back. A split happens only where a complete query
// is followed by another. A "user=" inside a tel is not a boundary, and a trailing "user=x" stays
// joined to the query before it. A login, a non-query, and even empty input each come back as a
// single piece.
TEST(SplitCommandArrival, QueriesReadTogetherComeApart) {
  const std::string d = Digest("123456");
  const std::string q1 = QueryBytes("demo", d, "13800138000");
  const std::string q2 = QueryBytes("demo", d, "13910001234");
  const std::string odd = QueryBytes("demo", d, "1user=2");  // "user=" inside the number
  using V = std::vector<std::string>;
  const struct {
    const char* what;
    std::string arrival;
    V requests;
  } cases[] = {
      {"one query", q1, {q1}},
      {"two queries", q1 + q2, {q1, q2}},
      {"three queries, one of them twice", q1 + q2 + q1, {q1, q2, q1}},
      {"\"user=\" inside a number", odd + q1 + odd, {odd, q1, odd}},
      {"a login is one request", LoginBytes("demo", d), {LoginBytes("demo", d)}},
      {"a query and a broken piece stay one", q1 + "user=x", {q1 + "user=x"}},
      {"not a query", "user=demo", {"user=demo"}},
      {"empty", "", {""}},
  };
  for (const auto& c : cases) {
    V got;
    // The pieces come back as string_views. They are copied into strings here so the vector can be
    // compared with the expected one.
    for (std::string_view r : sim::SplitCommandArrival(c.arrival)) got.emplace_back(r);
    EXPECT_EQ(got, c.requests) << c.what;
  }
}

// Only the exact word alone is taken. A trailing CR LF, the word twice, a leading blank and empty
// input are all Unknown.
TEST(RecognizeNotice, TakesOnlyTheTwoWordsAlone) {
  EXPECT_EQ(sim::RecognizeNotice(kNotice), sim::NoticeRequestKind::Announcement);
  EXPECT_EQ(sim::RecognizeNotice(kQuery), sim::NoticeRequestKind::Points);
  for (const std::string& other :
       {S(kNotice) + "\r\n", S(kQuery) + S(kQuery), " " + S(kNotice), std::string()})
    EXPECT_EQ(sim::RecognizeNotice(other), sim::NoticeRequestKind::Unknown);
}

// Worked example for "18602112345": the digits sum to 33, plus the last digit 5 gives 38, and 38
// mod 6 is 2. For "99" the sum is 9+9+9=27, and 27 mod 6 is 3. For "12a" the expected 5 equals 1+2
// plus 2. Empty input gives 0.
TEST(NumberFacts, StatusIsTheDigitSumPlusTheLastDigitModuloSix) {
  struct Case {
    const char* tel;
    int status;
  } cases[] = {{"13800138000", 0}, {"18602112345", 2}, {"13005461234", 3}, {"1", 2}, {"", 0},
               {"99", 3},          {"5", 4},           {"12a", 5}};
  for (const auto& c : cases) EXPECT_EQ(sim::StatusOf(c.tel), c.status) << c.tel;
  // "5" has status 5+5=10, and 10 mod 6 is 4. This checks the file name expected for that status.
  EXPECT_EQ(sim::StatusFileName("5"), "沉默号.txt");
}

// Expected results: a trailing 省 or 市 is dropped. A municipality gives the same name as both
// province and city. 内蒙古, 新疆 and 广西 are taken as provinces with the rest as the city, and 地区 is
// kept. A province alone leaves the city empty, and unknown or empty text leaves both empty.
TEST(NumberFacts, PlaceSplitsIntoProvinceAndCity) {
  struct Case {
    const char* place;
    const char* province;
    const char* city;
  } cases[] = {
      {"广东省深圳市", "广东", "深圳"},
      {"北京市", "北京", "北京"},
      {"重庆市", "重庆", "重庆"},
      {"内蒙古呼和浩特市", "内蒙古", "呼和浩特"},
      {"新疆哈密地区", "新疆", "哈密地区"},
      {"广西南宁市", "广西", "南宁"},
      {"湖北省", "湖北", ""},
      {"中国", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Both outputs start as "x", so a call that leaves one untouched instead of clearing it fails
    // the test.
    std::string province = "x", city = "x";
    sim::SplitPlace(c.place, province, city);
    EXPECT_EQ(province, c.province) << c.place;
    EXPECT_EQ(city, c.city) << c.place;
  }
}

// Place and carrier are expected to come apart. 19212345678 gets a carrier but no place.
// 1380013800, which is ten digits, gets no place but still the mobile carrier from its block.
// 12345678901 gets neither. Every input, even non-digits, still gets StatusOf's status.
TEST(NumberFacts, PlaceFromTheGeocoderAndCarrierFromTheBlock) {
  // Numbers whose places were looked up in the geocoder's data by hand.
  auto beijing = sim::FactsOf("13800138000");
  EXPECT_EQ(beijing.province, kBeijing);
  EXPECT_EQ(beijing.city, kBeijing);
  EXPECT_EQ(beijing.carrier, kMobile);
  auto shenzhen = sim::FactsOf("13005461234");
  EXPECT_EQ(shenzhen.province, kGuangdong);
  EXPECT_EQ(shenzhen.city, kShenzhen);
  EXPECT_EQ(shenzhen.carrier, kUnicom);
  // The geocoder only knows the country for this block.
  auto broadcast = sim::FactsOf("19212345678");
  EXPECT_EQ(broadcast.province + broadcast.city, "");
  EXPECT_EQ(broadcast.carrier, kBroadcast);
  // Not a mobile block; too short; not digits: no place, still a status.
  for (const char* tel : {"12345678901", "1380013800", "1380013800x", "\xB1\xB1\xBE\xA9"}) {
    const auto f = sim::FactsOf(tel);
    EXPECT_EQ(f.province + f.city, "") << tel;
    EXPECT_EQ(f.status, sim::StatusOf(tel)) << tel;
  }
  EXPECT_EQ(sim::FactsOf("12345678901").carrier, "");
  EXPECT_EQ(sim::FactsOf("1380013800").carrier, kMobile);
}

// 13800138000 (status 0) must carry phoneStatus as a bare JSON number. 13005461233 (status 1) must
// carry it as a quoted string. Both forms have to read back as the same text through Field.
TEST(QueryAnswer, IsJsonTheClientReads) {
  const std::string even = sim::StandIn::QueryAnswer("13800138000");
  EXPECT_TRUE(text::GbkContains(even, kRequestSucceeded));
  EXPECT_EQ(Field(even, "phoneList[0].province"), kBeijing);
  EXPECT_EQ(Field(even, "phoneList[0].city"), kBeijing);
  EXPECT_EQ(Field(even, "phoneList[0].operatorType"), kMobile);
  EXPECT_EQ(Field(even, "phoneList[0].phoneStatus"), "0");
  EXPECT_NE(even.find("\"phoneStatus\":0}"), std::string::npos) << even;  // a JSON number
  const std::string odd = sim::StandIn::QueryAnswer("13005461233");
  EXPECT_NE(odd.find("\"phoneStatus\":\"" + std::to_string(sim::StatusOf("13005461233")) + "\""),
            std::string::npos)
      << odd;  // a JSON string
}

// A quote, a backslash and a control byte must survive JSON escaping. The lead byte \x81 followed
// by a quote becomes '?', so the quote is not absorbed into a two-byte character. A lone lead byte
// at the end also becomes '?'. A valid GBK pair is kept unchanged. The status is still computed
// from the tel as given.
TEST(QueryAnswer, HostileNumberStaysInsideItsString) {
  // A quote, a backslash, a control byte, a lead byte before a quote, a lone lead byte at the end.
  const std::string tel =
      "1\"2\\3\x01"
      "4\x81\"5\xB0";
  const std::string answer = sim::StandIn::QueryAnswer(tel);
  EXPECT_EQ(Field(answer, "phoneList[0].mobile"),
            "1\"2\\3\x01"
            "4?\"5?");
  EXPECT_EQ(Field(answer, "phoneList[0].phoneStatus"), std::to_string(sim::StatusOf(tel)));
  const std::string gbkTel = "\xB1\xB1\xBE\xA9";  // 北京, kept as it is
  EXPECT_EQ(Field(sim::StandIn::QueryAnswer(gbkTel), "phoneList[0].mobile"), gbkTel);
}

// The digest comparison is exact and case-sensitive: the upper-case form of demo's digest is
// refused. Registering fails for any existing name, demo included, whatever the digest. An empty
// digest is stored as given, so only an empty digest logs that account in.
TEST(StandIn, AccountsLoginsAndRegistrations) {
  sim::StandIn s;
  EXPECT_EQ(s.OnCommand(LoginBytes("demo", Digest("123456"))).bytes, kLoginAccepted);
  EXPECT_EQ(s.OnCommand(LoginBytes("demo", Digest("12345"))).bytes, kLoginRefused);
  EXPECT_EQ(s.OnCommand(LoginBytes("demo", "E10ADC3949BA59ABBE56E057F20F883E")).bytes,
            kLoginRefused);  // upper case
  EXPECT_EQ(s.OnCommand(LoginBytes("nobody", Digest("123456"))).bytes, kLoginRefused);

  EXPECT_EQ(s.OnCommand(RegisterBytes("neu", Digest("pw"), "123456")).bytes, kRegisterAccepted);
  EXPECT_EQ(s.OnCommand(RegisterBytes("neu", Digest("other"), "1")).bytes, kNameTaken);
  EXPECT_EQ(s.OnCommand(RegisterBytes("demo", Digest("pw"), "1")).bytes, kNameTaken);
  EXPECT_EQ(s.OnCommand(LoginBytes("neu", Digest("pw"))).bytes, kLoginAccepted);
  EXPECT_EQ(s.OnCommand(LoginBytes("neu", Digest("other"))).bytes, kLoginRefused);
  // An empty digest is kept as given.
  EXPECT_EQ(s.OnCommand(RegisterBytes("blank", "", "1")).bytes, kRegisterAccepted);
  EXPECT_EQ(s.OnCommand(LoginBytes("blank", "")).bytes, kLoginAccepted);
  EXPECT_EQ(s.OnCommand(LoginBytes("blank", Digest(""))).bytes, kLoginRefused);

  // A leave is recognized, so its kind is Leave, but it gets no reply bytes. Unrecognized input
  // such as "hello" likewise gives empty bytes.
  const auto leave = s.OnCommand(LeaveBytes("demo"));
  EXPECT_EQ(leave.kind, Kind::Leave);
  EXPECT_EQ(leave.bytes, "");
  EXPECT_EQ(s.OnCommand("hello").bytes, "");
}

// Accounts start with 1000 points, and each successful query costs one. Queries refused for a
// wrong digest or an unknown account still answer but cost nothing, so demo stays at 999. After
// neu's queries the report follows neu: 999, then 998.
TEST(StandIn, QueriesChargeThePointsThatTheNoticeReports) {
  sim::StandIn s;
  const std::string points = S(kPointsLeft);
  // The announcement begins with the notice word itself, four bytes long.
  EXPECT_EQ(s.OnNotice(kNotice).substr(0, 4), kNotice);
  EXPECT_EQ(s.OnNotice(kQuery), points + "1000");
  EXPECT_EQ(s.OnNotice("?"), "");

  const auto ok = s.OnCommand(QueryBytes("demo", Digest("123456"), "13800138000"));
  EXPECT_EQ(ok.kind, Kind::Query);
  EXPECT_EQ(ok.bytes, sim::StandIn::QueryAnswer("13800138000"));
  EXPECT_EQ(s.OnNotice(kQuery), points + "999");

  // Refused queries answer without the success word and cost nothing.
  for (const std::string& q :
       {QueryBytes("demo", Digest("x"), "1"), QueryBytes("nobody", Digest("123456"), "1")}) {
    const auto refused = s.OnCommand(q);
    EXPECT_EQ(refused.kind, Kind::Query);
    EXPECT_FALSE(refused.bytes.empty());
    EXPECT_FALSE(text::GbkContains(refused.bytes, kRequestSucceeded)) << refused.bytes;
  }
  EXPECT_EQ(s.PointsOf("demo"), 999);

  // Another account's query makes its points the ones reported.
  s.OnCommand(RegisterBytes("neu", Digest("pw"), "1"));
  s.OnCommand(QueryBytes("neu", Digest("pw"), "1"));
  EXPECT_EQ(s.OnNotice(kQuery), points + "999");
  s.OnCommand(QueryBytes("neu", Digest("pw"), "1"));
  EXPECT_EQ(s.OnNotice(kQuery), points + "998");

  // The last point goes, then queries are refused.
  while (s.PointsOf("neu") > 0) s.OnCommand(QueryBytes("neu", Digest("pw"), "1"));
  const auto broke = s.OnCommand(QueryBytes("neu", Digest("pw"), "1"));
  EXPECT_FALSE(text::GbkContains(broke.bytes, kRequestSucceeded));
  EXPECT_EQ(s.OnNotice(kQuery), points + "0");
  EXPECT_EQ(s.PointsOf("demo"), 999);
}

// Two engines seeded alike and stepped together must yield identical bytes for each n. Every
// answer must have a NUL before its end, with the pair \x81\x7F ahead of the NUL. Every answer
// must end in a lone \xB0. The success word may appear before the NUL only when n is odd.
TEST(GarbageAnswer, HoldsNulInvalidGbkAndSometimesTheSuccessWord) {
  std::mt19937 a(sim::kGarbageSeed), b(sim::kGarbageSeed);
  for (int n = 1; n <= 20; ++n) {
    const std::string g = sim::GarbageAnswer(a, n);
    EXPECT_EQ(g, sim::GarbageAnswer(b, n)) << n;  // the same seed gives the same bytes
    const std::string_view text = text::CutAtNul(g);
    EXPECT_LT(text.size(), g.size()) << n;
    EXPECT_NE(text.find("\x81\x7F"), std::string_view::npos) << n;
    EXPECT_EQ(g.back(), '\xB0') << n;
    EXPECT_EQ(text::GbkContains(text, kRequestSucceeded), n % 2 == 1) << n;
  }
}

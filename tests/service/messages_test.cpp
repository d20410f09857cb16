/*
 * Checks the request and notice texts byte for byte, and the password digest as 32 lower-case hex
 * characters. It also checks how replies are recognized: ReplyText cuts an arrival at its first
 * NUL, then MatchCommandReply and MatchNoticeReply each return a list, so one reply can match no
 * kind, one kind or several. A last test scans replies of about a megabyte.
 */
#include <gtest/gtest.h>

#include "service/messages.h"
#include "service/passworddigest.h"

using namespace pelmora::service;

namespace {
// The digest of "123456", as the service stores it.
constexpr const char* kDigest123456 = "e10adc3949ba59abbe56e057f20f883e";
}  // namespace

TEST(PasswordDigest, LowerCaseHexOfMd5) {
  EXPECT_EQ(PasswordDigest("123456"), kDigest123456);
  // This is the digest of the empty text, which is also what an empty password box goes out as in
  // LoginRequest.
  EXPECT_EQ(PasswordDigest(""), "d47674ac2c7e54972b55dccb0338e717");
  const std::string d = PasswordDigest("\xC3\xDC\xC2\xEB");  // 密码 as GBK bytes
  ASSERT_EQ(d.size(), 32u);
  EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Messages, WorkedExamplesByteForByte) {
  const std::string d = PasswordDigest("123456");
  const std::string login = LoginRequest("demo01", "123456");
  EXPECT_EQ(login, "user: demo01\r\npwd: " + d + "\r\nlogin: login-\r");
  // 67 = "user: " 6 + "demo01" 6 + CR LF 2 + "pwd: " 5 + digest 32 + CR LF 2 + "login: login-" 13
  // + final CR 1.
  EXPECT_EQ(login.size(), 67u);

  // RegisterRequest takes the digest as given and does not hash it. The size is 53 up to the
  // second CR LF, plus "login: ret" CR LF 12, plus "qq: 12345678" 12, plus CR 1, which gives 78.
  const std::string reg = RegisterRequest("demo01", d, "12345678");
  EXPECT_EQ(reg, "user: demo01\r\npwd: " + d + "\r\nlogin: ret\r\nqq: 12345678\r");
  EXPECT_EQ(reg.size(), 78u);
  // An empty digest stays empty, so the text is 32 bytes shorter: 78 - 32 = 46.
  EXPECT_EQ(RegisterRequest("demo01", "", "12345678").size(), 46u);

  // QueryRequest hashes the plain password itself. The size is "user=demo01" 11 + "&pwd=" and
  // digest 37 + "&tel=13800138000" 16, which gives 64.
  const std::string query = QueryRequest("demo01", "123456", "13800138000");
  EXPECT_EQ(query, "user=demo01&pwd=" + d + "&tel=13800138000");
  EXPECT_EQ(query.size(), 64u);

  EXPECT_EQ(LeaveNotice("demo01"), "demo01\xC0\xEB\xBF\xAA");
  // The fixed bytes follow the name directly, so with an empty name they are the whole notice.
  EXPECT_EQ(LeaveNotice(""), "\xC0\xEB\xBF\xAA");
  EXPECT_EQ(NoticeRequest(), "\xB9\xAB\xB8\xE6");
  EXPECT_EQ(QueryNotice(), "\xB2\xE9\xD1\xAF");
}

TEST(Messages, TextsGoOutAsTyped) {
  // Empty boxes still give the full three lines.
  EXPECT_EQ(LoginRequest("", ""),
            "user: \r\npwd: d47674ac2c7e54972b55dccb0338e717\r\nlogin: login-\r");
  // Separators inside texts are not escaped.
  EXPECT_EQ(QueryRequest("a&b=c", "x", "1").substr(0, 10), "user=a&b=c");
  EXPECT_EQ(LoginRequest("a: b", "x").substr(0, 10), "user: a: b");
  // Both the login and the register requests end in a lone CR, not CR LF.
  for (const std::string& m : {LoginRequest("u", "p"), RegisterRequest("u", "d", "q")}) {
    EXPECT_EQ(m.back(), '\r');
  }
}

// One row of the table gives the raw arrival and the lists the two matchers must return, in order.
struct RecognitionCase {
  const char* name;
  std::string arrival;
  std::vector<CommandReply> command;
  std::vector<NoticeReply> notice;
};

TEST(Messages, ReplyRecognitionTable) {
  using C = CommandReply;
  using N = NoticeReply;
  const std::string ok(words::kLoginAccepted);
  const std::string success(words::kRequestSucceeded);
  // Only an exact match with one of the four words gives its own reply; any other non-empty text
  // gives QueryAnswer, even with an extra CR LF, a leading blank or two merged words. The empty
  // text gives nothing. The notice matches are independent of each other and can both hold.
  const RecognitionCase cases[] = {
      {"login accepted", ok, {C::LoginAccepted}, {}},
      {"login refused", std::string(words::kLoginRefused), {C::LoginRefused}, {}},
      {"register accepted", std::string(words::kRegisterAccepted), {C::RegisterAccepted}, {}},
      {"name taken", std::string(words::kNameTaken), {C::NameTaken}, {}},
      {"equality is exact: trailing CR LF", ok + "\r\n", {C::QueryAnswer}, {}},
      {"equality is exact: leading blank", " " + ok, {C::QueryAnswer}, {}},
      {"NUL cuts the reply", ok + std::string("\0junk", 5), {C::LoginAccepted}, {}},
      {"leading NUL is the empty text", std::string("\0", 1) + ok, {}, {}},
      {"containment anywhere", "{\"msg\":\"" + success + "\"}", {C::QueryAnswer}, {}},
      {"containment must start on a character",
       "\xC1" + success.substr(1) + "x",
       {C::QueryAnswer},
       {}},
      {"two merged login answers", ok + ok, {C::QueryAnswer}, {}},
      {"announcement", "\xB9\xAB\xB8\xE6: hello", {C::QueryAnswer}, {N::Announcement}},
      {"points",
       "\xCA\xA3\xD3\xE0\xB5\xE3\xCA\xFD\xA3\xBA"
       "99",
       {C::QueryAnswer},
       {N::PointsNotice}},
      {"both notice tests hold",
       "\xB9\xAB\xB8\xE6\xCA\xA3\xD3\xE0",
       {C::QueryAnswer},
       {N::Announcement, N::PointsNotice}},
      {"notice word on a second byte", "\xC1\xB9\xAB\xB8\xE6", {C::QueryAnswer}, {}},
      {"only line ends", "\r\n\r\n\r\n", {C::QueryAnswer}, {}},
      {"a refusal", "{\"code\":3}", {C::QueryAnswer}, {}},
      {"the empty text", "", {}, {}},
  };
  for (const auto& c : cases) {
    // Text from the first NUL on is dropped here, so an arrival that starts with NUL becomes the
    // empty text.
    const std::string reply = ReplyText(c.arrival);
    EXPECT_EQ(MatchCommandReply(reply), c.command) << c.name;
    EXPECT_EQ(MatchNoticeReply(reply), c.notice) << c.name;
  }
}

TEST(Messages, LargeAndInvalidRepliesAreScannedSafely) {
  // 1 << 20 is an even count of lead bytes, so the success word starts on a character; the odd
  // case below shifts it onto a second byte, and both still give QueryAnswer.
  std::string big(1 << 20, '\xFF');
  big += std::string(words::kRequestSucceeded);  // preceded by lead bytes: pairs realign
  EXPECT_EQ(MatchCommandReply(big), std::vector<CommandReply>{CommandReply::QueryAnswer});
  std::string odd(1 << 20 | 1, '\xFF');  // odd count: the word starts on a second byte
  odd += std::string(words::kRequestSucceeded);
  EXPECT_EQ(MatchCommandReply(odd), std::vector<CommandReply>{CommandReply::QueryAnswer});
  // A single lead byte with no byte after it matches no notice.
  EXPECT_TRUE(MatchNoticeReply(std::string(1, '\x81')).empty());
}

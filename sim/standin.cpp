#include "standin.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/gbkbytes.h"

namespace pelmora::sim {
namespace {

using Kind = CommandRequest::Kind;

constexpr std::string_view kNotice = "\xB9\xAB\xB8\xE6";                            // 公告
constexpr std::string_view kQuery = "\xB2\xE9\xD1\xAF";                             // 查询
constexpr std::string_view kLeave = "\xC0\xEB\xBF\xAA";                             // 离开
constexpr std::string_view kLoginAccepted = "\xB5\xC7\xC2\xBD\xB3\xC9\xB9\xA6";     // 登陆成功
constexpr std::string_view kLoginRefused = "\xB5\xC7\xC2\xBD\xCA\xA7\xB0\xDC";      // 登陆失败
constexpr std::string_view kRegisterAccepted = "\xD7\xA2\xB2\xE1\xB3\xC9\xB9\xA6";  // 注册成功
constexpr std::string_view kNameTaken =
    "\xD3\xC3\xBB\xA7\xC3\xFB\xD2\xD1\xB4\xE6\xD4\xDA";  // 用户名已存在
constexpr std::string_view kRequestSucceeded = "\xC7\xEB\xC7\xF3\xB3\xC9\xB9\xA6";  // 请求成功
constexpr std::string_view kWrongAccount =
    "\xD5\xCB\xBA\xC5\xBB\xF2\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3";             // 账号或密码错误
constexpr std::string_view kNoPoints = "\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3";  // 点数不足
// 公告：欢迎使用号码状态查询。演示账号 demo，密码 123456。
constexpr std::string_view kAnnouncement =
    "\xB9\xAB\xB8\xE6\xA3\xBA\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3\xBA\xC5\xC2\xEB\xD7\xB4\xCC\xAC\xB2"
    "\xE9"
    "\xD1\xAF\xA1\xA3\xD1\xDD\xCA\xBE\xD5\xCB\xBA\xC5 demo\xA3\xAC\xC3\xDC\xC2\xEB 123456\xA1\xA3";
constexpr std::string_view kPointsLeft = "\xCA\xA3\xD3\xE0\xB5\xE3\xCA\xFD\xA3\xBA";  // 剩余点数：

// A JSON string of GBK text. Well-formed double-byte characters go in unchanged; a byte of 0x80
// or above that does not start one becomes "?", so the text stays valid GBK and no quote can
// hide behind a lead byte.
std::string JsonString(std::string_view gbk) {
  std::string out = "\"";
  for (size_t i = 0; i < gbk.size(); ++i) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    if (c >= 0x80) {
      const auto t = i + 1 < gbk.size() ? static_cast<unsigned char>(gbk[i + 1]) : 0;
      if (c >= 0x81 && c <= 0xFE && t >= 0x40 && t <= 0xFE && t != 0x7F) {
        out += gbk.substr(i, 2);
        ++i;
      } else {
        out += '?';
      }
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Lines of a field-lines request: the text must end in a lone CR; the lines before it are
// separated by CR LF. CR and LF are below 0x40, so they never sit inside a double-byte
// character and a byte search finds them.
std::vector<std::string_view> FieldLines(std::string_view arrival) {
  std::vector<std::string_view> lines;
  if (arrival.empty() || arrival.back() != '\r') return lines;
  const std::string_view body = arrival.substr(0, arrival.size() - 1);
  for (size_t start = 0;;) {
    const size_t end = body.find("\r\n", start);
    lines.push_back(
        body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return lines;
}

}  // namespace

CommandRequest RecognizeCommand(std::string_view a) {
  CommandRequest r;
  if (const auto lines = FieldLines(a); lines.size() == 3 || lines.size() == 4) {
    const bool login = lines.size() == 3 && lines[2] == "login: login-";
    const bool reg = lines.size() == 4 && lines[2] == "login: ret" && StartsWith(lines[3], "qq: ");
    if ((login || reg) && StartsWith(lines[0], "user: ") && StartsWith(lines[1], "pwd: ")) {
      r.kind = login ? Kind::Login : Kind::Register;
      r.user = lines[0].substr(6);
      r.digest = lines[1].substr(5);
      if (reg) r.qq = lines[3].substr(4);
      return r;
    }
  }
  if (StartsWith(a, "user=")) {
    // The digest holds no "&": the last "&pwd=" whose value runs up to a "&tel=" splits the
    // text, so an account holding "&", "=" or even "&pwd=" still comes out whole. "&" is below
    // 0x40, so it never sits inside a double-byte character.
    for (size_t from = std::string_view::npos;;) {
      const size_t p = a.rfind("&pwd=", from);
      if (p == std::string_view::npos || p < 5) break;
      from = p - 1;
      const size_t amp = a.find('&', p + 5);
      if (amp == std::string_view::npos || a.substr(amp, 5) != "&tel=") continue;
      r.kind = Kind::Query;
      r.user = a.substr(5, p - 5);
      r.digest = a.substr(p + 5, amp - p - 5);
      r.tel = a.substr(amp + 5);
      return r;
    }
  }
  if (a.size() >= kLeave.size() && a.substr(a.size() - kLeave.size()) == kLeave &&
      !platform::EndsInsideCharacter(a.substr(0, a.size() - kLeave.size()))) {
    r.kind = Kind::Leave;
    r.user = a.substr(0, a.size() - kLeave.size());
  }
  return r;
}

std::vector<std::string_view> SplitCommandArrival(std::string_view a) {
  if (RecognizeCommand(a).kind != Kind::Query) return {a};
  // From the back: a "user=" after the start begins a request of its own when the text from
  // there to the next cut is one.
  std::vector<std::string_view> requests;
  std::size_t end = a.size();
  for (std::size_t at = a.rfind("user=", end - 1); at != std::string_view::npos && at > 0;
       at = a.rfind("user=", at - 1)) {
    if (RecognizeCommand(a.substr(at, end - at)).kind != Kind::Query ||
        RecognizeCommand(a.substr(0, at)).kind != Kind::Query)
      continue;
    requests.push_back(a.substr(at, end - at));
    end = at;
  }
  requests.push_back(a.substr(0, end));
  std::reverse(requests.begin(), requests.end());
  return requests;
}

NoticeRequestKind RecognizeNotice(std::string_view arrival) {
  if (arrival == kNotice) return NoticeRequestKind::Announcement;
  if (arrival == kQuery) return NoticeRequestKind::Points;
  return NoticeRequestKind::Unknown;
}

std::string DigestOf(std::string_view password) {
  const QByteArray d = QCryptographicHash::hash(
      QByteArrayView(password.data(), static_cast<qsizetype>(password.size())),
      QCryptographicHash::Md5);
  return d.toHex().toStdString();
}

std::string StandIn::QueryAnswer(std::string_view tel, bool echo) {
  const NumberFacts f = FactsOf(tel);
  const bool asString =
      tel.empty() || !(tel.back() >= '0' && tel.back() <= '9') || ((tel.back() - '0') & 1);
  std::string status = std::to_string(f.status);
  if (asString) status = '"' + status + '"';
  return "{\"code\":0,\"msg\":" + JsonString(kRequestSucceeded) + ",\"phoneList\":[{" +
         (echo ? "\"mobile\":" + JsonString(tel) + "," : std::string()) +
         "\"province\":" + JsonString(f.province) + ",\"city\":" + JsonString(f.city) +
         ",\"operatorType\":" + JsonString(f.carrier) + ",\"phoneStatus\":" + status + "}]}";
}

StandIn::StandIn(int startPoints, bool echo) : startPoints_(startPoints), echo_(echo) {
  accounts_["demo"] = Account{DigestOf("123456"), "", startPoints_};
}

int StandIn::PointsOf(const std::string& user) const {
  const auto it = accounts_.find(user);
  return it == accounts_.end() ? 0 : it->second.points;
}

void StandIn::TopUp(int points) {
  for (auto& [user, account] : accounts_) account.points += points;
}

StandIn::Answer StandIn::OnCommand(std::string_view arrival) {
  const CommandRequest r = RecognizeCommand(arrival);
  Answer answer{r.kind, {}};
  auto it = accounts_.find(r.user);
  const bool known = it != accounts_.end() && it->second.digest == r.digest;
  switch (r.kind) {
    case Kind::Login:
      answer.bytes = known ? kLoginAccepted : kLoginRefused;
      break;
    case Kind::Register:
      if (it != accounts_.end()) {
        answer.bytes = kNameTaken;
      } else {
        accounts_[r.user] = Account{r.digest, r.qq, startPoints_};
        answer.bytes = kRegisterAccepted;
      }
      break;
    case Kind::Query:
      if (!known) {
        answer.bytes = "{\"code\":1,\"msg\":" + JsonString(kWrongAccount) + "}";
      } else if (it->second.points <= 0) {
        answer.bytes = "{\"code\":2,\"msg\":" + JsonString(kNoPoints) + "}";
      } else {
        --it->second.points;
        lastQueryUser_ = r.user;
        answer.bytes = QueryAnswer(r.tel, echo_);
      }
      break;
    case Kind::Leave:
    case Kind::Unknown:
      break;  // no answer
  }
  return answer;
}

std::string StandIn::OnNotice(std::string_view arrival) const {
  switch (RecognizeNotice(arrival)) {
    case NoticeRequestKind::Announcement:
      return std::string(kAnnouncement);
    case NoticeRequestKind::Points:
      return std::string(kPointsLeft) + std::to_string(PointsOf(lastQueryUser_));
    case NoticeRequestKind::Unknown:
      break;
  }
  return {};
}

}  // namespace pelmora::sim

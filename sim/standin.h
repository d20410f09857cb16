#pragma once
// The stand-in service's logic, free of sockets: the recognition of the client's requests,
// accounts and points, and the answers. Every request and answer is GBK bytes.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "numberfacts.h"

namespace pelmora::sim {

// The digest the client sends for a password: MD5 as 32 lower-case hexadecimal digits.
std::string DigestOf(std::string_view password);

// One arrival on the command channel, taken apart. Recognition is exact: anything that is
// not byte for byte one of the client's four command messages is Unknown.
struct CommandRequest {
  enum class Kind { Unknown, Login, Register, Query, Leave };
  Kind kind = Kind::Unknown;
  std::string user;
  std::string digest;  // "pwd"
  std::string qq;      // Register only
  std::string tel;     // Query only
  bool operator==(const CommandRequest&) const = default;
};
// Login:    "user: " A CR LF "pwd: " D CR LF "login: login-" CR
// Register: "user: " A CR LF "pwd: " D CR LF "login: ret" CR LF "qq: " Q CR
// Query:    "user=" A "&pwd=" D "&tel=" T, D free of "&" (A and T may hold "&" and "=")
// Leave:    A "离开", A ending on a character boundary
CommandRequest RecognizeCommand(std::string_view arrival);

// The requests of one arrival on the command channel. A client that sends faster than the
// stand-in reads gets its query requests read together: an arrival that starts with a query
// request is cut before every later "user=" that starts a whole query request up to the next
// cut, the later cut first (so a "user=" inside a number does not cut, one inside an account
// may). Anything else is one request.
std::vector<std::string_view> SplitCommandArrival(std::string_view arrival);

enum class NoticeRequestKind { Unknown, Announcement, Points };
// Exactly "公告" or exactly "查询".
NoticeRequestKind RecognizeNotice(std::string_view arrival);

class StandIn {
 public:
  static constexpr int kStartPoints = 1000;
  // With the account demo / 123456; every account starts with `startPoints` points.
  // `echo`: the answer to a query names the number asked about (phoneList[0].mobile).
  explicit StandIn(int startPoints = kStartPoints, bool echo = true);

  struct Answer {
    CommandRequest::Kind kind = CommandRequest::Kind::Unknown;  // what was asked
    std::string bytes;                                          // empty: no answer
  };
  // The answer to one arrival on the command channel. A query of a known account with the
  // right digest takes one point and makes that account the one whose points OnNotice reports.
  Answer OnCommand(std::string_view arrival);
  // The answer to one arrival on the notice channel; empty for none.
  std::string OnNotice(std::string_view arrival) const;
  // The JSON answer to a successful query: phoneStatus is a JSON number when the last byte of
  // `tel` is an even digit, a JSON string otherwise; `echo`: it names `tel` as "mobile".
  static std::string QueryAnswer(std::string_view tel, bool echo = true);

  // Points of an account (0 for an unknown one).
  int PointsOf(const std::string& user) const;
  // Adds `points` to every account (a top-up while the service runs).
  void TopUp(int points);

 private:
  struct Account {
    std::string digest;
    std::string qq;
    int points = 0;
  };
  int startPoints_;
  bool echo_;
  std::map<std::string, Account> accounts_;
  std::string lastQueryUser_ = "demo";
};

}  // namespace pelmora::sim

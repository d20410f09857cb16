#pragma once
// The query run: every row of the number list asked about in turn, one query in flight
// (AnswerPairing), each answer written into its own query's row. The run owns everything that
// happens between the click on "开始查询" and its end: the rows still to send, the waiting
// query, the gap between two queries, the give-up, the quiet time after it, the hold on the
// computer's sleep, the waits for the connection and for points.
//
// Run() blocks, handling events, until its rows have been sent (the last one's gap over); a
// click during a run (a Run() within it) queries every row again first, from row 0, and then the
// earlier run goes on with its rest. Timers drive the queries: there is one nested event loop
// per Run(), and it only waits for the end.
//
// The run ends early, quietly, when Stop() is called (the window is closing) or the object is
// destroyed. Answers that come between runs are paired all the same.
//
// While the command channel is down (the service closed it, or it never came up) the run sends
// nothing and waits for it (Waiting): every query sent on the connection that closed has ended
// for good (the one in flight is given up at once and never sent again by itself), and once the
// channel is back the run goes on with the next number. The sleep hold stays for the first
// kHoldWhileDownMilliseconds of trying, and is taken again when the channel is back.
//
// Three queries in a row refused for want of points (a reply with 点数不足 and without 请求成功,
// confirmed as its query's own by the quiet time) pause the run: nothing more goes out but, every
// kPointsRetryMilliseconds, the first refused number again; the sleep hold is let go. Once an
// answer shows points again the run goes on: the refused rows first, in list order, then the
// next number. A Run() while the run waits tries at once (asks that number now, or connects now)
// and starts no second run.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checking/run/answerpairing.h"
#include "checking/run/querysession.h"
#include "platform/inhibit.h"

class QEventLoop;

namespace pelmora::checking {

class NumberList;

// The least time from one query to the next: after each send the run waits this long.
inline constexpr int kQueryGapMilliseconds = 800;
// How long a query waits for its answer before it is given up.
inline constexpr int kGiveUpMilliseconds = 15000;
// The least quiet time after a give-up before an answer is taken for the waiting query's.
inline constexpr int kQuietLeastMilliseconds = 2000;
// How long a query that ended without an answer may still be answered.
inline constexpr int kAnswerableMilliseconds = 60000;
// While paused for want of points, the first refused number is asked again this often.
inline constexpr int kPointsRetryMilliseconds = 300000;
// How many refusals for want of points in a row pause the run.
inline constexpr int kPointsRefusalsToPause = 3;
// While the connection is down, the sleep hold stays this long, and the user is told (when
// not looking) once it has been down kLongOutageMilliseconds.
inline constexpr int kHoldWhileDownMilliseconds = 30 * 60000;
inline constexpr int kLongOutageMilliseconds = 10 * 60000;

class QueryRun : public QObject {
  Q_OBJECT
 public:
  // `sleep` (may be null) is held from the start of a run until the last run has ended.
  QueryRun(QuerySession session, std::shared_ptr<NumberList> list, platform::SleepInhibitor* sleep,
           QObject* parent);
  ~QueryRun() override;

  // Queries every row the list has now that `asks` (SetRowsAsked) says yes to; see above.
  void Run();
  // Which rows the runs ask, in list order: those `asks` says yes to when they are due (every row
  // while none is set). The others are passed over: no query, no signal.
  void SetRowsAsked(std::function<bool(int row)> asks) { asks_ = std::move(asks); }
  // A query goes out only when `open` says so too (every answer told is on disk); SendsMayGo()
  // is called when it may say yes again.
  void SetSendGate(std::function<bool()> open) { sendGate_ = std::move(open); }
  void SendsMayGo();
  // The window is closing: every run ends now, answers held are dropped.
  void Stop();
  // How long the sleep hold stays while the command channel is down, and after how long that is
  // told (LongOutage), in milliseconds before the wait scale; the tests shorten them.
  void SetOutageTimes(int holdWhileDown, int longOutage) {
    holdWhileDownMilliseconds_ = holdWhileDown;
    longOutageMilliseconds_ = longOutage;
  }

  // Runs under way (a run within a run counts twice).
  int runs() const { return static_cast<int>(passes_.size()); }
  // A query waits for its answer, or answers wait for the quiet time to tell whose they are.
  bool answerAwaited() const { return pairing_.waiting() || pairing_.held() > 0; }
  // Until when (on the monotonic clock) a query that ended without an answer may still be
  // answered, so that a row may yet change; 0 when none may.
  std::int64_t answerableUntil() const;

  // Why the runs ended.
  enum class End { Finished, Stopped };
  // What a run under way waits for, if anything.
  enum class Wait { None, Connection, Points };
  Wait waiting() const { return wait_; }

 signals:
  // A run starts over the first `rows` rows.
  void Started(int rows);
  // The run that a second click started within another has ended and the other goes on: over
  // its first `rows` rows, of which the first `sent` have been sent.
  void Resumed(int rows, int sent);
  // The query for the number of `row` has gone out.
  void QuerySent(int row);
  // The query of `row` has ended: `answered` (successfully or not), or given up.
  void QueryEnded(int row, bool answered);
  // A successful answer (`answer`, valid during the emission) has written the answer cells of
  // `row`.
  void RowFilled(int row, const std::string& answer);
  // The last run under way has ended: stopped, or finished, which is told once the last query
  // sent has ended too (answered or given up), so that every row of the run has been counted; a
  // run started before then takes the end over.
  void Ended(End why);
  // The run under way waits (for the connection, or paused for want of points), or goes on.
  void Waiting(Wait why);
  // The connection has been down kLongOutageMilliseconds during a run (once per outage).
  void LongOutage();

 private:
  // One click's run: the next row to send of the first `rows`.
  struct Pass {
    int next = 0;
    int rows = 0;
    QEventLoop* loop = nullptr;
  };
  void Answered(const std::string& answer, const service::AnswerArrival& arrival);
  void Take(const std::vector<Paired>& settled);
  // The service closed the connection: what was sent on it will not be answered.
  void ConnectionClosed();
  // Sends what is due, ends what is over and sets the timer for the next moment.
  void Pump();
  void EndAll(End why);
  PairingTimes Times() const;
  // The row the next query of `pass` asks about: a row refused for want of points first.
  int NextRow(Pass& pass);
  bool RowsLeft(const Pass& pass) const;
  // What a settled query tells of the points: the run may pause, or go on.
  void CountPoints(const Paired& query);
  // Asks the first refused number again, if a query may go out now.
  void AskPointsAgain();
  // The command channel is down, or back.
  void ConnectionDown();
  void ConnectionBack();
  // Tells a change of what the run waits for, and holds the computer's sleep or not.
  void UpdateWait();

  // Refusals for want of points, and the pause they make.
  struct Points {
    int refusalsInARow = 0;
    std::vector<int> refusedRows;  // in the order they were refused
    bool paused = false;
    int asking = -1;  // the row asked again, while its query is open
  };

  QuerySession session_;
  std::shared_ptr<NumberList> list_;
  QPointer<platform::SleepInhibitor> sleep_;
  std::optional<platform::SleepInhibitor::Hold> hold_;
  AnswerPairing pairing_;
  std::vector<Pass> passes_;  // innermost last
  QTimer timer_;
  std::function<bool(int)> asks_;
  std::function<bool()> sendGate_;
  bool stopped_ = false;
  // The rows to ask about before the innermost run's next one (refused for want of points).
  std::deque<int> again_;
  Points points_;
  QTimer pointsRetry_;
  std::optional<std::int64_t> downSince_;
  QTimer longOutage_;
  QTimer letGoWhileDown_;
  bool sleepLetGoWhileDown_ = false;
  Wait wait_ = Wait::None;
  int holdWhileDownMilliseconds_ = kHoldWhileDownMilliseconds;
  int longOutageMilliseconds_ = kLongOutageMilliseconds;
  // The runs have finished; the end is told once no query waits.
  bool endDue_ = false;
};

}  // namespace pelmora::checking

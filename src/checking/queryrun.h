#pragma once
// The query run: every row of the number list asked about in turn, one query in flight
// (AnswerPairing), each answer written into its own query's row. The run owns everything that
// happens between the click on "开始查询" and its end: the rows still to send, the waiting
// query, the gap between two queries, the give-up, the quiet time after it, the hold on the
// computer's sleep, and the box that tells a lost connection.
//
// Run() blocks, handling events, until its rows have been sent (the last one's gap over); a
// click during a run (a Run() within it) queries every row again first, from row 0, and then the
// earlier run goes on with its rest. Timers drive the queries: there is one nested event loop
// per Run(), and it only waits for the end.
//
// The run ends early, quietly, when Stop() is called (the window is closing) or the object is
// destroyed. When the command channel is not connected (it never came up, or the service closed
// it), the run sends nothing more on either channel, lets go of the sleep hold and then says so
// once (ConnectionLost, for the window to tell the user) before Run() returns; a later Run()
// ends at once without saying it again. Answers that come between runs are paired all the same.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checking/answerpairing.h"
#include "checking/querysession.h"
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
  // The window is closing: every run ends now, answers held are dropped.
  void Stop();

  // Runs under way (a run within a run counts twice).
  int runs() const { return static_cast<int>(passes_.size()); }
  // A query waits for its answer, or answers wait for the quiet time to tell whose they are.
  bool answerAwaited() const { return pairing_.waiting() || pairing_.held() > 0; }
  // Until when (on the monotonic clock) a query that ended without an answer may still be
  // answered, so that a row may yet change; 0 when none may.
  std::int64_t answerableUntil() const;

  // Why the runs ended.
  enum class End { Finished, ConnectionLost, Stopped };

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
  // The last run under way has ended: stopped, cut off by the lost connection, or finished, which
  // is told once the last query sent has ended too (answered or given up), so that every row of
  // the run has been counted; a run started before then takes the end over.
  void Ended(End why);
  // Once, from the Run() that found the connection gone, after the sleep hold was let go: the
  // user is to be told (the handler may wait in a modal box, and the window may go meanwhile).
  void ConnectionLost();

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
  void TellConnectionLost();
  PairingTimes Times() const;

  QuerySession session_;
  std::shared_ptr<NumberList> list_;
  QPointer<platform::SleepInhibitor> sleep_;
  std::optional<platform::SleepInhibitor::Hold> hold_;
  AnswerPairing pairing_;
  std::vector<Pass> passes_;  // innermost last
  QTimer timer_;
  std::function<bool(int)> asks_;
  bool stopped_ = false;
  bool connectionLost_ = false;
  bool connectionLostTold_ = false;
  // The runs have finished; the end is told once no query waits.
  bool endDue_ = false;
};

}  // namespace pelmora::checking

#pragma once
// How far a query run has come, for the views that show it (the window's panel, the taskbar, the
// notification at the end): the queries ended against the rows of the run, how many rows show
// each status word and how many ended without one, and the time left at the pace of the recent
// queries. Kept as running counts: an update costs the same for ten rows as for a million.
//
// A run within a run (a second click) counts its own rows from the start; once it has ended, the
// run it was started in is counted again where it had got to.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checking/list/statuscode.h"

namespace pelmora::checking {

// 连接已断开，正在重新连接…
inline constexpr std::string_view kReconnectingText =
    "\xC1\xAC\xBD\xD3\xD2\xD1\xB6\xCF\xBF\xAA\xA3\xAC\xD5\xFD\xD4\xDA\xD6\xD8\xD0\xC2"
    "\xC1\xAC\xBD\xD3\xA1\xAD";
// 点数不足，查询已暂停
inline constexpr std::string_view kPointsPausedText =
    "\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3\xA3\xAC\xB2\xE9\xD1\xAF\xD2\xD1\xD4\xDD\xCD\xA3";

class RunProgress {
 public:
  enum class State { NotStarted, Running, Finished };
  // What a run under way waits for: nothing, the connection to come back, or points.
  enum class Wait { None, Connection, Points };
  // The six status words in the order of kStatusWords, then the rows without one (kNoResult).
  using Counts = std::array<int, kNoResult + 1>;

  // A run starts over the first `rows` rows, each query at least `leastGap` milliseconds after
  // the one before it.
  void Started(int rows, std::int64_t leastGap);
  // An earlier run over the first `rows` rows goes on after the one started within it: the
  // queries of its first `sent` rows have ended, and `statusOf(row)` is what each of those rows
  // shows now. The pace goes on from the run that ended.
  void Resumed(int rows, int sent, const std::function<std::string(int)>& statusOf);
  // The query of `row` has ended (answered or given up) at `now` (milliseconds, any monotonic
  // clock); `status` is what its row shows now.
  void QueryEnded(int row, std::string_view status, std::int64_t now);
  // `row` needs no query (its status is known from before): counted as ended, with `status`,
  // without changing the pace.
  void Done(int row, std::string_view status);
  // The status cell of `row` has been written.
  void RowFilled(int row, std::string_view status);
  // The last run has ended, all its rows sent.
  void Ended();
  // The run under way waits, or goes on (Wait::None). The time left counts from the queries
  // after the wait.
  void Waiting(Wait why);

  State state() const { return state_; }
  Wait waiting() const { return wait_; }
  int rows() const { return static_cast<int>(class_.size()); }
  int done() const { return done_; }
  const Counts& counts() const { return counts_; }
  // The time the rows not yet ended will take at the pace of the recent queries, and never less
  // than the least gap between queries for each of them (the first ends may come closer
  // together than the queries go out); none until two queries have ended.
  std::optional<std::int64_t> MillisecondsLeft() const;

  // What the views show, as GBK text: "已查询 N / M"; the counts ("空号 N" ..., "无结果 N");
  // the time left ("剩余约 …", or 未开始, 查询完成, 连接已断开，正在重新连接…,
  // 点数不足，查询已暂停).
  std::string DoneText() const;
  std::string CountsText() const;
  std::string StateText() const;
  // A duration in words, to the nearest minute (from a day on, hour): "约 8 天 3 小时",
  // "约 2 小时 5 分", "约 12 分", and "不到 1 分钟" below a minute.
  static std::string Duration(std::int64_t milliseconds);

  // How many of the latest query ends the pace looks at.
  static constexpr std::size_t kPaceQueries = 32;

 private:
  static constexpr std::uint8_t kNotEnded = 0xFF;

  State state_ = State::NotStarted;
  Wait wait_ = Wait::None;
  std::vector<std::uint8_t> class_;  // per row of the run: a Counts index, or kNotEnded
  int done_ = 0;
  std::int64_t leastGap_ = 0;
  Counts counts_{};
  std::deque<std::int64_t> ends_;  // the times of the latest query ends
};

}  // namespace pelmora::checking

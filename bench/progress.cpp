// The progress of a run as the query window keeps it: what one query's end costs on a run of
// 100 rows and on one of 1,000,000, and what a refresh of the panel costs.
//
//   bench_progress [--benchmark_filter=...]
//
// Progress_Update/<rows>: one query's end and the fill of its row (RunProgress::QueryEnded and
// RowFilled), each on a row not ended before, in batches of 100 timed on their own (a new run is
// started between batches when the rows run out, outside the time). Progress_WindowUpdate/<rows>
// is the same as the window does it: each status read from a NumberList of that many rows.
// ProgressView_Refresh/<rows>/<paint>: a refresh of the panel (a shown window, offscreen) after
// 1 % of the run's rows have ended (outside the time), so that the bar grows as much on either
// run; with paint 1 the changed controls are painted too.
//
// Counters: ns_per_update (wall time per query end), ns_per_refresh, rows.

#include <QApplication>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "checking/list/numberlist.h"
#include "checking/list/statuscode.h"
#include "checking/run/queryrun.h"
#include "checking/run/runprogress.h"
#include "checking/window/progressview.h"

using namespace pelmora::checking;

namespace {

constexpr int kBatch = 100;

// The status word a row's answer gives: the six in turn, and every seventh row none.
std::string_view WordOf(int row) {
  return row % 7 == 6 ? std::string_view() : kStatusWords[static_cast<std::size_t>(row % 7)];
}

// Runs `update(row)` on kBatch fresh rows per iteration, timing only those calls; `restart()`
// starts a new run when the rows run out.
template <typename Update, typename Restart>
void TimedBatches(benchmark::State& state, int rows, Update update, Restart restart) {
  using Clock = std::chrono::steady_clock;
  int next = rows;  // the first iteration starts a run
  double seconds = 0;
  for (auto _ : state) {
    if (next + kBatch > rows) {
      restart();
      next = 0;
    }
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBatch; ++i) update(next++);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    seconds += took;
    state.SetIterationTime(took);
  }
  const double updates = double(state.iterations()) * kBatch;
  state.counters["ns_per_update"] = seconds * 1e9 / updates;
  state.counters["rows"] = rows;
  state.SetItemsProcessed(static_cast<std::int64_t>(updates));
}

void BM_Progress_Update(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  RunProgress progress;
  std::int64_t now = 0;
  TimedBatches(
      state, rows,
      [&](int row) {
        progress.RowFilled(row, WordOf(row));
        progress.QueryEnded(row, WordOf(row), now += 800);
        auto counts = progress.counts();
        benchmark::DoNotOptimize(counts);
      },
      [&] { progress.Started(rows, kQueryGapMilliseconds); });
}
BENCHMARK(BM_Progress_Update)
    ->Arg(100)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A list of `rows` rows, every one answered.
std::shared_ptr<NumberList> AnsweredList(int rows) {
  auto list = std::make_shared<NumberList>();
  for (int row = 0; row < rows; ++row) {
    list->AppendRow();
    list->SetCell(row, kNumberColumn, std::to_string(13800000000LL + row));
    list->SetCell(row, kStatusColumn, WordOf(row));
  }
  return list;
}

void BM_Progress_WindowUpdate(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::shared_ptr<NumberList> list = AnsweredList(rows);
  RunProgress progress;
  std::int64_t now = 0;
  TimedBatches(
      state, rows,
      [&](int row) {
        progress.RowFilled(row, list->GetCell(row, kStatusColumn));
        progress.QueryEnded(row, list->GetCell(row, kStatusColumn), now += 800);
        auto counts = progress.counts();
        benchmark::DoNotOptimize(counts);
      },
      [&] { progress.Started(rows, kQueryGapMilliseconds); });
}
BENCHMARK(BM_Progress_WindowUpdate)
    ->Arg(100)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_ProgressView_Refresh(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const bool paint = state.range(1) != 0;
  RunProgress progress;
  QWidget window;
  window.resize(537, 510);
  auto* view = new ProgressView(progress, &window);
  view->setGeometry(344, 150, 184, 160);
  window.show();
  QApplication::processEvents();
  // Each refresh shows 1 % more of the run, whatever its length: the bar grows by as much.
  const int step = rows / 100;
  int next = rows;
  std::int64_t now = 0;
  double seconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    if (next + step > rows) {
      progress.Started(rows, kQueryGapMilliseconds);
      view->Refresh();
      QApplication::processEvents();
      next = 0;
    }
    for (int i = 0; i < step; ++i, ++next) progress.QueryEnded(next, WordOf(next), now += 800);
    const Clock::time_point start = Clock::now();
    view->Refresh();
    if (paint) QApplication::processEvents();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    seconds += took;
    state.SetIterationTime(took);
  }
  state.counters["ns_per_refresh"] = seconds * 1e9 / double(state.iterations());
  state.counters["rows"] = rows;
}
BENCHMARK(BM_ProgressView_Refresh)
    ->Args({100, 0})
    ->Args({1000000, 0})
    ->Args({100, 1})
    ->Args({1000000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Days-long query runs, compressed: the real work window with its two channels against
// pelmora-sim started as a separate process, the 800 ms wait shortened.
//
//   bench_soak [--benchmark_filter=Soak|Idle]
//
// BM_Soak/<faults>/<numbers>/<microseconds per request>. The stand-in refuses every 20th query
// (5 %), sends every answer together with the next one in one write (merge) and every write in
// two pieces 1 ms apart (split); `garbage` also answers every 50th query with random bytes
// (every other one carrying the success word before a NUL), `silent` leaves every 50th query
// unanswered. The save button is clicked at every 10,000th answer while the run goes on.
//
// Counters: rss_MB_<n>k, resident memory at every 10,000th answer, and rss_MB_end once the last
// answer is in; rss_growth_MB, from 10k to the end; cpu_ms_per_answer, process CPU time (export
// workers included) from the first request to the last answer; answers, the answers the client
// took from the command channel; rows_filled, rows holding their own number's place, carrier
// and status at the end; row_mismatches, answers that did not land in their own request's row
// (a successful answer that wrote anything but its own number's row and texts, any other answer
// that wrote anything); rows_wrong, rows that end with texts other than their own; unreadable,
// answers with the success word that are no single answer of the stand-in; merged_arrivals and
// split_arrivals, data arrivals that held more than one answer or ended inside one. Progress
// goes to stderr.
//
// BM_IdleAtRealPace: the real 800 ms pace for 60 s. cpu_percent is the process's CPU time over
// that minute in percent of one core; idle_cpu_percent leaves out applying the answers.

#include "checking/numberlist.h"
#include "checking/querywindow.h"
#include "numberfacts.h"
#include "platform/wait.h"
#include "service/messages.h"
#include "soak_session.h"
#include "text/gbk.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

using namespace pelmora;
using namespace pelmora::soak;

namespace {

const std::string kFailed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败

// The value of member `name` in the stand-in's answer: a string's bytes or a number's digits.
std::string Member(std::string_view json, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  std::size_t at = json.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  if (json[at] == '"') return std::string(json.substr(at + 1, json.find('"', at + 1) - at - 1));
  return std::string(json.substr(at, json.find_first_of(",}", at) - at));
}

std::size_t Count(std::string_view bytes, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = bytes.find(what); at != std::string_view::npos;
       at = bytes.find(what, at + 1))
    ++n;
  return n;
}

const std::string kWords[6] = {
    "\xBF\xD5\xBA\xC5",         "\xCA\xB5\xBA\xC5",        "\xCD\xA3\xBB\xFA", "\xBF\xE2\xCE\xDE",
    "\xB3\xC1\xC4\xAC\xBA\xC5", "\xB7\xE7\xCF\xD5\xBA\xC5"};  // 空号 实号 停机 库无 沉默号 风险号

// What the row of `tel` shows once its own answer is in: place and carrier, status word.
std::pair<std::string, std::string> OwnTexts(const std::string& tel) {
  const sim::NumberFacts f = sim::FactsOf(tel);
  return {f.province + f.city + f.carrier, kWords[f.status]};
}

// Checks every answer after the client has handled it against the rows the handling wrote.
struct RowCheck {
  explicit RowCheck(const checking::NumberList& list) : list(list) {
    for (int row = 0; row < list.RowCount(); ++row)
      rowOf[list.GetCell(row, checking::kNumberColumn)] = row;
  }
  const checking::NumberList& list;
  std::map<std::string, int> rowOf;
  std::vector<long> rssKiB;
  long answers = 0, mismatches = 0, unreadable = 0, merged = 0, split = 0, rowsWrong = 0;
  std::vector<int> written;  // rows written since the last answer

  void Answered(const std::string& answer) {
    ++answers;
    const bool success = text::GbkContains(answer, service::words::kRequestSucceeded);
    const bool whole = answer.rfind("{\"code\":0,", 0) == 0 && Count(answer, "{\"code\":") == 1 &&
                       answer.back() == '}';
    if (!success) {
      if (!written.empty()) ++mismatches;
    } else if (!whole) {
      // Its own row cannot be told from the answer: it fills one row with the failure texts.
      ++unreadable;
      if (written.size() != 2 || written[0] != written[1] ||
          list.GetCell(written[0], checking::kStatusColumn) != kFailed)
        ++mismatches;
    } else {
      const auto own = rowOf.find(Member(answer, "mobile"));
      const bool landed = own != rowOf.end() && written.size() == 2 && written[0] == own->second &&
                          written[1] == own->second;
      if (!landed || Cells(own->second) != OwnTexts(own->first)) ++mismatches;
    }
    written.clear();
  }
  void Arrived(const std::string& bytes) {
    if (Count(bytes, "{\"code\":") > 1) ++merged;
    if (!bytes.empty() && bytes.back() != '}' && bytes.find('\0') == std::string::npos) ++split;
  }
  std::pair<std::string, std::string> Cells(int row) const {
    return {list.GetCell(row, checking::kCarrierColumn),
            list.GetCell(row, checking::kStatusColumn)};
  }
  // Rows that hold their own number's texts; rows that hold others count as wrong.
  long RowsFilled() {
    long filled = 0;
    for (const auto& [tel, row] : rowOf) {
      const auto cells = Cells(row);
      if (cells == OwnTexts(tel))
        ++filled;
      else if (!cells.first.empty() || !cells.second.empty())
        ++rowsWrong;
    }
    return filled;
  }
};

void BM_Soak(benchmark::State& state, const QStringList& faults) {
  const int numbers = static_cast<int>(state.range(0));
  Sim sim;
  if (!sim.Start(QStringList{"--refuse-every", "20", "--merge", "--split", "--split-pause", "1",
                             "--points", QString::number(numbers * 2)} +
                 faults)) {
    state.SkipWithError("pelmora-sim did not start");
    return;
  }
  platform::ScopedWaitScale pace(static_cast<double>(state.range(1)) / 800000.0);
  Session session(sim, numbers);
  checking::NumberList& list = session.window->numberList();
  RowCheck check(list);
  check.rssKiB.reserve(static_cast<std::size_t>(numbers / 10000 + 2));
  check.written.reserve(8);
  QObject::connect(&list, &QAbstractItemModel::dataChanged, &session.probe,
                   [&check](const QModelIndex& from) { check.written.push_back(from.row()); });
  QObject::connect(&session.command, &platform::TcpClient::DataArrived, &session.probe,
                   [&check](const std::string& bytes) { check.Arrived(bytes); });
  session.onAnswer = [&](const std::string& answer) {
    check.Answered(answer);
    if (check.answers % 10000 != 0) return;
    check.rssKiB.push_back(ResidentKiB());
    std::fprintf(stderr, "soak: %ld answers, %ld KiB resident\n", check.answers,
                 check.rssKiB.back());
    session.window->按钮2->click();
  };
  double cpu = 0;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    session.window->按钮1->click();
    // Answers still under way; a merged answer waits up to 1.5 s for its neighbour.
    for (long seen = -1; seen != check.answers;) {
      seen = check.answers;
      Spin(2000);
    }
    cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  }
  check.rssKiB.push_back(ResidentKiB());
  for (std::size_t i = 0; i < check.rssKiB.size(); ++i)
    state.counters[i + 1 == check.rssKiB.size() ? std::string("rss_MB_end")
                                                : "rss_MB_" + std::to_string((i + 1) * 10) + "k"] =
        static_cast<double>(check.rssKiB[i]) / 1024.0;
  state.counters["rss_growth_MB"] =
      static_cast<double>(check.rssKiB.back() - check.rssKiB.front()) / 1024.0;
  state.counters["cpu_ms_per_answer"] =
      check.answers ? cpu * 1000.0 / static_cast<double>(check.answers) : 0.0;
  state.counters["answers"] = static_cast<double>(check.answers);
  state.counters["rows_filled"] = static_cast<double>(check.RowsFilled());
  state.counters["row_mismatches"] = static_cast<double>(check.mismatches);
  state.counters["rows_wrong"] = static_cast<double>(check.rowsWrong);
  state.counters["unreadable"] = static_cast<double>(check.unreadable);
  state.counters["merged_arrivals"] = static_cast<double>(check.merged);
  state.counters["split_arrivals"] = static_cast<double>(check.split);
}
BENCHMARK_CAPTURE(BM_Soak, refuse_merge_split, QStringList{})
    ->Args({100000, 2000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Soak, garbage, QStringList{"--garbage-every", "50"})
    ->Args({20000, 2000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Soak, silent, QStringList{"--silent-every", "50"})
    ->Args({20000, 2000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_IdleAtRealPace(benchmark::State& state) {
  Sim sim;
  if (!sim.Start({"--points", "100000"})) {
    state.SkipWithError("pelmora-sim did not start");
    return;
  }
  Session session(sim, 100);  // 80 s of requests: the run outlasts the minute
  double cpu = 0, applied = 0;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    session.applyCpu = 0;
    QTimer::singleShot(60000, session.window, [&] {
      cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
      applied = session.applyCpu;
      session.window->close();  // the run ends quietly at its next wait
    });
    session.window->按钮1->click();
  }
  state.counters["cpu_percent"] = cpu / 60.0 * 100.0;
  state.counters["idle_cpu_percent"] = (cpu - applied) / 60.0 * 100.0;
}
BENCHMARK(BM_IdleAtRealPace)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

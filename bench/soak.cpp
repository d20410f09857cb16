// Days-long query runs, compressed: the real work window with its two channels against
// pelmora-sim started as a separate process, every wait of the client (the 800 ms between
// queries, the 15 s give-up) and every time the stand-in is given in real-pace milliseconds
// scaled by the same factor.
//
//   bench_soak [--benchmark_filter=Soak|Idle]
//
// BM_Soak/<faults>/<numbers>/<microseconds between queries>; the scale is that over 800 ms.
// The stand-in's options are listed with each run below; a value written "@<ms>" is
// milliseconds at the real pace and goes to the stand-in scaled. The save button is clicked at
// every 10,000th answer while the run goes on.
//
// Counters:
// - rows_filled, rows holding their own number's place, carrier and status at the end, written
//   by their own number's answer; rows_wrong, rows whose texts came from another number's
//   answer (each write is checked as the run reports it, with the answer that made it: by the
//   number it names, or, from a stand-in that names none, by its texts, those of the row's own
//   number unless another number's answer wrote them);
//   rows_unreadable, rows holding the failure texts (an answer with the success word
//   that is no answer of the stand-in); rows_empty, rows with nothing.
// - queries, the queries that reached the stand-in (from the points it reports); answers, the
//   answers the client framed on the command channel; dropped, those that ended no query and
//   filled no row (none waited, newer answers of the same arrival took the waiting one, or a
//   late refusal); given_up, queries given up without an answer (a late answer may fill their
//   row afterwards).
// - ms_per_query, real time from the click to the last answer over the queries;
//   real_pace_s_per_query, the same at the real pace (divided by the scale: the client's and
//   the stand-in's own work, a few milliseconds per query, is divided too, so it counts too
//   much where the pace is short).
// - stalls, waits from one answer to the next longer than the give-up: each holds a give-up
//   give_up_s, real-pace seconds each of them adds to the run: the run's time less that of as
//   many queries at its usual pace (the median time from one answer to the next), over stalls.
// - row_mismatches, successful answers that wrote anything but their own number's row and
//   texts; unreadable, answers with the success word that are no single answer of the
//   stand-in; merged_arrivals and split_arrivals, data arrivals that held more than one answer
//   or ended inside one.
// - rss_MB_<n>k, resident memory at every 10,000th answer, and rss_MB_end once the last answer
//   is in; rss_growth_MB, from 10k to the end; cpu_ms_per_answer, process CPU time (export
//   workers included) from the first query to the last answer.
// Progress goes to stderr.
//
// BM_IdleAtRealPace: the real 800 ms pace for 60 s. cpu_percent is the process's CPU time over
// that minute in percent of one core; idle_cpu_percent leaves out applying the answers.

#include "checking/list/numberlist.h"
#include "checking/window/querywindow.h"
#include "numberfacts.h"
#include "platform/wait.h"
#include "service/messages.h"
#include "soak_session.h"
#include "text/gbk.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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
    for (int row = 0; row < list.RowCount(); ++row) {
      tels.push_back(list.GetCell(row, checking::kNumberColumn));
      rowOf[tels.back()] = row;
    }
    writer.resize(tels.size());
    late.resize(tels.size());
  }
  const checking::NumberList& list;
  std::vector<std::string> tels;  // of every row
  std::map<std::string, int> rowOf;
  // The number whose answer wrote each row last ("" for an answer that names none).
  std::vector<std::string> writer;
  std::vector<bool> late;  // given up, its row not filled since
  std::vector<long> rssKiB;
  long answers = 0, ended = 0, givenUp = 0, lateFills = 0, mismatches = 0, unreadable = 0,
       merged = 0, split = 0;

  void Answered(const std::string& answer) {
    ++answers;
    const bool success = text::GbkContains(answer, service::words::kRequestSucceeded);
    if (success && !Whole(answer)) ++unreadable;
  }
  void Ended(int row, bool answered) {
    if (answered) {
      ++ended;
    } else {
      ++givenUp;
      if (row >= 0 && static_cast<std::size_t>(row) < late.size()) late[row] = true;
    }
  }
  // A successful answer has filled `row` (at once, or after the quiet time that follows a
  // give-up): it must be its own number's row, with its own number's texts.
  void Filled(int row, const std::string& answer) {
    const bool known = row >= 0 && static_cast<std::size_t>(row) < writer.size();
    std::string tel;
    if (Whole(answer)) {
      tel = Member(answer, "mobile");
      // The stand-in names no number (--no-echo): the answer is told by its texts, which must be
      // those of the row's own number.
      if (tel.empty()) tel = known && Cells(row) == OwnTexts(tels[row]) ? tels[row] : "?";
    }
    if (known) {
      writer[row] = tel;
      lateFills += late[row];
      late[row] = false;
    }
    if (tel.empty()) {
      // Its own row cannot be told from the answer: it fills the row with the failure texts.
      if (list.GetCell(row, checking::kStatusColumn) != kFailed) ++mismatches;
      return;
    }
    const auto own = rowOf.find(tel);
    if (own == rowOf.end() || own->second != row || Cells(row) != OwnTexts(tel)) ++mismatches;
  }
  static bool Whole(const std::string& answer) {
    return answer.rfind("{\"code\":0,", 0) == 0 && Count(answer, "{\"code\":") == 1 &&
           answer.back() == '}';
  }
  void Arrived(const std::string& bytes) {
    if (Count(bytes, "{\"code\":") > 1) ++merged;
    if (!bytes.empty() && bytes.back() != '}' && bytes.find('\0') == std::string::npos) ++split;
  }
  std::pair<std::string, std::string> Cells(int row) const {
    return {list.GetCell(row, checking::kCarrierColumn),
            list.GetCell(row, checking::kStatusColumn)};
  }
  struct Rows {
    long filled = 0, wrong = 0, unreadable = 0, empty = 0;
  };
  Rows Classify() const {
    Rows rows;
    for (std::size_t row = 0; row < tels.size(); ++row) {
      const auto cells = Cells(static_cast<int>(row));
      if (cells.first.empty() && cells.second.empty())
        ++rows.empty;
      else if (cells.second == kFailed)
        ++rows.unreadable;
      else if (writer[row] == tels[row] && cells == OwnTexts(tels[row]))
        ++rows.filled;
      else
        ++rows.wrong;
    }
    return rows;
  }
};

// The times from one answer to the next: their median, the run's pace where no query is given
// up, and how many are longer than `giveUpMs`.
struct Gaps {
  double usualMs = 0;
  long stalls = 0;
};
Gaps AnswerGaps(const std::vector<double>& answerMs, double giveUpMs) {
  Gaps out;
  if (answerMs.size() < 2) return out;
  std::vector<double> gaps;
  for (std::size_t i = 1; i < answerMs.size(); ++i) {
    gaps.push_back(answerMs[i] - answerMs[i - 1]);
    out.stalls += gaps.back() >= giveUpMs;
  }
  const auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
  std::nth_element(gaps.begin(), middle, gaps.end());
  out.usualMs = *middle;
  return out;
}

// The stand-in's options with every "@<ms>" (milliseconds at the real pace) scaled.
QStringList Scaled(const QStringList& options, double scale) {
  QStringList out;
  for (const QString& o : options)
    out << (o.startsWith('@')
                ? QString::number(std::max(1L, std::lround(o.mid(1).toDouble() * scale)))
                : o);
  return out;
}

void BM_Soak(benchmark::State& state, const QStringList& faults) {
  const int numbers = static_cast<int>(state.range(0));
  const double scale = static_cast<double>(state.range(1)) / 800000.0;
  const int startPoints = numbers * 2;
  Sim sim;
  // The stand-in's answers name no number, so the order alone pairs them (unless a run says
  // "--echo").
  QStringList options = Scaled(faults, scale);
  if (!options.removeAll("--echo")) options << "--no-echo";
  if (!sim.Start(QStringList{"--points", QString::number(startPoints)} + options)) {
    state.SkipWithError("pelmora-sim did not start");
    return;
  }
  platform::ScopedWaitScale pace(scale);
  Session session(sim, numbers);
  checking::NumberList& list = session.window->numberList();
  RowCheck check(list);
  check.rssKiB.reserve(static_cast<std::size_t>(numbers / 10000 + 2));
  QElapsedTimer clock;
  double lastAnswerMs = 0;
  std::vector<double> answerMs;  // when each answer was handled, from the click
  answerMs.reserve(static_cast<std::size_t>(numbers) + 16);
  int pointsLeft = startPoints;
  QObject::connect(&session.window->queryRun(), &checking::QueryRun::QueryEnded, &session.probe,
                   [&check](int row, bool answered) { check.Ended(row, answered); });
  QObject::connect(&session.window->queryRun(), &checking::QueryRun::RowFilled, &session.probe,
                   [&check](int row, const std::string& answer) { check.Filled(row, answer); });
  QObject::connect(&session.command, &platform::TcpClient::DataArrived, &session.probe,
                   [&check](const std::string& bytes) { check.Arrived(bytes); });
  session.router.On(service::NoticeReply::PointsNotice, &session.probe,
                    [&pointsLeft](const std::string& notice) {
                      // "剩余点数：" and the number.
                      const std::size_t digits = notice.find_last_not_of("0123456789") + 1;
                      if (digits < notice.size())
                        pointsLeft = std::min(pointsLeft, std::stoi(notice.substr(digits)));
                    });
  session.onAnswer = [&](const std::string& answer) {
    check.Answered(answer);
    lastAnswerMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    answerMs.push_back(lastAnswerMs);
    if (check.answers % 10000 != 0) return;
    check.rssKiB.push_back(ResidentKiB());
    std::fprintf(stderr, "soak: %ld answers, %ld KiB resident\n", check.answers,
                 check.rssKiB.back());
    session.window->按钮2->click();
  };
  double cpu = 0, elapsedMs = 0;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    clock.start();
    session.window->按钮1->click();
    const double runMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // Answers still under way, late ones included (2 s is longer than any wait scaled here).
    // The last query may stay waiting: once the run has ended nothing gives it up.
    for (long seen = -1; seen != check.answers;) {
      seen = check.answers;
      Spin(2000);
    }
    cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    elapsedMs = std::max(runMs, lastAnswerMs);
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
  const long queries = startPoints - pointsLeft;
  const auto rows = check.Classify();
  state.counters["queries"] = static_cast<double>(queries);
  state.counters["answers"] = static_cast<double>(check.answers);
  state.counters["dropped"] = static_cast<double>(check.answers - check.ended - check.lateFills);
  state.counters["given_up"] = static_cast<double>(check.givenUp);
  state.counters["rows_filled"] = static_cast<double>(rows.filled);
  state.counters["rows_wrong"] = static_cast<double>(rows.wrong);
  state.counters["rows_unreadable"] = static_cast<double>(rows.unreadable);
  state.counters["rows_empty"] = static_cast<double>(rows.empty);
  state.counters["ms_per_query"] = queries ? elapsedMs / static_cast<double>(queries) : 0.0;
  state.counters["real_pace_s_per_query"] =
      queries ? elapsedMs / static_cast<double>(queries) / scale / 1000.0 : 0.0;
  const Gaps gaps = AnswerGaps(answerMs, checking::kGiveUpMilliseconds * scale);
  state.counters["stalls"] = static_cast<double>(gaps.stalls);
  state.counters["give_up_s"] =
      gaps.stalls > 0 ? (elapsedMs - static_cast<double>(queries - 1) * gaps.usualMs) /
                            static_cast<double>(gaps.stalls) / scale / 1000.0
                      : 0.0;
  state.counters["row_mismatches"] = static_cast<double>(check.mismatches);
  state.counters["unreadable"] = static_cast<double>(check.unreadable);
  state.counters["merged_arrivals"] = static_cast<double>(check.merged);
  state.counters["split_arrivals"] = static_cast<double>(check.split);
}

// The pace: one query in flight means the next goes out once the last is answered, so a
// compressed run is true to the real pace only while a query's round trip (a few milliseconds
// of the client's and the stand-in's own work, more on a loaded machine) stays well below the
// gap between queries, and a stall of either process stays well below the give-up. 20 ms
// between queries (375 ms give-up) keeps both; the late runs go at 40 ms (750 ms give-up), so
// that timer noise stays far from the line between within and past the give-up.
//
// Refusals, merges and splits: every 20th query refused, every answer held for the next one
// (with one query in flight there is none: it goes out alone after 1 ms) and cut in two pieces
// 1 ms apart.
const QStringList kRefuseMergeSplit = {
    "--refuse-every", "20", "--merge", "--merge-hold", "1", "--split", "--split-pause", "1"};
BENCHMARK_CAPTURE(BM_Soak, refuse_merge_split, kRefuseMergeSplit)
    ->Args({20000, 20000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// The same with every 50th answer random bytes (every other one with the success word before
// a NUL), or never sent.
BENCHMARK_CAPTURE(BM_Soak, garbage, kRefuseMergeSplit + QStringList{"--garbage-every", "50"})
    ->Args({4000, 20000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Soak, silent, kRefuseMergeSplit + QStringList{"--silent-every", "50"})
    ->Args({4000, 20000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// Every 20th answer late: 3 s (150 ms) is within the give-up; 20 s (1 s) is past it, from a
// service that otherwise answers at once and from one that takes 1 s (50 ms) for every answer.
// The stand-in handles one query at a time, as a real service does: the answers held behind a
// late one come one service time apart, 100 ms (5 ms) from the prompt service (given, since the
// stand-in's own 100 ms would not be scaled), 1 s (50 ms) from the slow one (its --delay).
BENCHMARK_CAPTURE(BM_Soak, late_within, QStringList{"--late-every", "20", "--late-ms", "@3000"})
    ->Args({1000, 40000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Soak, late_past,
                  QStringList{"--late-every", "20", "--late-ms", "@20000", "--late-gap", "@100"})
    ->Args({1000, 40000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Soak, late_past_slow,
                  QStringList{"--late-every", "20", "--late-ms", "@20000", "--delay", "@1000"})
    ->Args({1000, 40000})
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
// What a refusal costs: the quiet time after it, from a service that takes 1 s (50 ms) for every
// query and refuses every 20th.
BENCHMARK_CAPTURE(BM_Soak, refuse_slow, QStringList{"--refuse-every", "20", "--delay", "@1000"})
    ->Args({1000, 40000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// A service that takes 1 s (50 ms) for every query and refuses every 20th at once before its
// true answer, a service time later: by order alone, and with the answers naming their numbers.
BENCHMARK_CAPTURE(BM_Soak, double_slow, QStringList{"--double-every", "20", "--delay", "@1000"})
    ->Args({1000, 40000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Soak, double_slow_named,
                  QStringList{"--double-every", "20", "--delay", "@1000", "--echo"})
    ->Args({1000, 40000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// AnswerFramer over a megabyte of command-channel bytes: answers as the service sends them, cut
// into arrivals of several sizes; garbage; the costliest shapes for its searches (a text
// followed by a long unfinished array, a held piece continued by arrivals that could each start
// a fresh answer); and answers cut short, each taking the next in, cut apart at a text. Each
// reports bytes per second: framing must stay linear in the bytes.
//
// Run: bench_framer --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "service/answerframer.h"

namespace {

using pelmora::service::AnswerFramer;

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

// A query answer of about 200 bytes (GBK), the shape the service sends.
const std::string kAnswer =
    "{\"code\":0,\"msg\":\"\xC7\xEB\xC7\xF3\xB3\xC9\xB9\xA6\",\"phoneList\":[{\"mobile\":"
    "\"13800138000\",\"province\":\"\xB9\xE3\xB6\xAB\",\"city\":\"\xC9\xEE\xDB\xDA\","
    "\"operatorType\":\"\xD2\xC6\xB6\xAF\",\"phoneStatus\":1,\"score\":97.5,\"tags\":[\"a\\\\b\","
    "true,null],\"seq\":1024}]}";

std::vector<std::string> Cut(const std::string& bytes, std::size_t size) {
  std::vector<std::string> arrivals;
  for (std::size_t i = 0; i < bytes.size(); i += size) arrivals.push_back(bytes.substr(i, size));
  return arrivals;
}

void Run(benchmark::State& state, const std::vector<std::string>& arrivals) {
  std::size_t bytes = 0;
  for (const std::string& a : arrivals) bytes += a.size();
  std::size_t answers = 0;
  for (auto _ : state) {
    AnswerFramer framer;
    for (const std::string& a : arrivals) answers += framer.Feed(a).size();
    answers += framer.Flush().size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["answers"] = double(answers) / double(state.iterations());
}

// Argument: the arrival size in bytes.
void BM_Framer_Answers(benchmark::State& state) {
  std::string stream;
  while (stream.size() < kMegabyte) stream += kAnswer;
  Run(state, Cut(stream, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_Framer_Answers)->Arg(7)->Arg(1460)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_Framer_Garbage(benchmark::State& state) {
  std::mt19937 random(1);
  std::uniform_int_distribution<int> byte(1, 255);
  std::string stream(kMegabyte, ' ');
  for (char& c : stream) c = static_cast<char>(byte(random));
  Run(state, Cut(stream, 1460));
}
BENCHMARK(BM_Framer_Garbage)->Unit(benchmark::kMillisecond);

// Arrivals of 64 KiB: a text, then an array that opens at every byte and closes once at the end.
void BM_Framer_TextBeforeOpenBrackets(benchmark::State& state) {
  const std::string arrival = "x" + std::string(AnswerFramer::kMaxHeld - 2, '[') + "]";
  Run(state, std::vector<std::string>(kMegabyte / arrival.size(), arrival));
}
BENCHMARK(BM_Framer_TextBeforeOpenBrackets)->Unit(benchmark::kMillisecond);

// A piece held inside a string, continued by arrivals that each start like a fresh answer.
void BM_Framer_HeldPieceContinuedByOpenBrackets(benchmark::State& state) {
  std::vector<std::string> arrivals{"{\"m\":\""};
  while (arrivals.size() * 64 < kMegabyte) arrivals.emplace_back(64, '[');
  Run(state, arrivals);
}
BENCHMARK(BM_Framer_HeldPieceContinuedByOpenBrackets)->Unit(benchmark::kMillisecond);

// An answer cut short where a value may start, the next answer taken in as its inner value, then
// a text that breaks the piece: three answers from three arrivals, over and over.
void BM_Framer_CutShortThenText(benchmark::State& state) {
  const std::vector<std::string> cycle{"{\"code\":0,\"phoneList\":", kAnswer,
                                       "\xB5\xE3\xCA\xFD\xB2\xBB\xD7\xE3"};  // 点数不足
  std::vector<std::string> arrivals;
  for (std::size_t bytes = 0; bytes < kMegabyte; bytes += cycle[0].size() + cycle[1].size() + 8)
    arrivals.insert(arrivals.end(), cycle.begin(), cycle.end());
  Run(state, arrivals);
}
BENCHMARK(BM_Framer_CutShortThenText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Days-long query runs, compressed: the real work window with its two channels against
// pelmora-sim started as a separate process, over 100,000 numbers, the 800 ms wait shortened.
// The stand-in answers most queries, refuses every 20th (5 %) and answers every 50th with
// garbage (2 %, every other one carrying the success word before a NUL); the save button is
// clicked at every 10,000th answer while the run goes on.
//
//   bench_soak [--benchmark_filter=Soak|Idle]
//
// BM_Soak/<numbers>/<microseconds per request>. Counters: rss_MB_<n>k, resident memory at
// every 10,000th answer, and rss_MB_end once the last answer is in; rss_growth_MB, from 10k
// to the end; cpu_ms_per_answer, process CPU time (export workers included) from the first
// request to the last answer; answers, the service's answers; rows_filled, successful answers;
// row_mismatches, arrivals that did not land in row k for the k-th successful one of the run,
// wrote other texts than the answer holds, or (refusals) wrote anything; merged, arrivals that
// held more than one answer because the client read them together (then one row gets the
// failure texts). On a busy machine a few requests also reach the stand-in together and go
// unanswered, so the answers stay a little below the numbers. Progress goes to stderr.
//
// BM_IdleAtRealPace: the real 800 ms pace for 60 s. cpu_percent is the process's CPU time over
// that minute in percent of one core; idle_cpu_percent leaves out applying the answers.

#include "checking/numberlist.h"
#include "checking/querywindow.h"
#include "checking/statuscode.h"
#include "platform/nativepath.h"
#include "platform/wait.h"
#include "service/channels.h"
#include "service/messages.h"
#include "text/gbk.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

const std::string kFailed = "JSON\xBD\xE2\xCE\xF6\xCA\xA7\xB0\xDC";  // JSON解析失败

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long ResidentKiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(f);
  return kib;
}

void Spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// pelmora-sim on free loopback ports.
class Sim {
 public:
  bool Start(const QStringList& args) {
    process_.start(PELMORA_SIM_BINARY,
                   QStringList{"--command-port", "0", "--notice-port", "0"} + args);
    QByteArray out;
    while (!out.contains('\n')) {
      if (!process_.waitForReadyRead(10000)) return false;
      out += process_.readAllStandardOutput();
    }
    const auto m = QRegularExpression("command (\\d+) notice (\\d+)").match(QString::fromUtf8(out));
    command = quint16(m.captured(1).toUInt());
    notice = quint16(m.captured(2).toUInt());
    return m.hasMatch();
  }
  ~Sim() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished(1000);
  }
  quint16 command = 0, notice = 0;

 private:
  QProcess process_;
};

// The logged-in session as the login window leaves it, the work window, and `count` numbers
// imported into its list. Probe slots on the router run just before and just after the
// window's own handler of every query answer.
struct Session {
  Session(const Sim& sim, int count) {
    command.Connect("127.0.0.1", sim.command);
    notice.Connect("127.0.0.1", sim.notice);
    router.On(service::CommandReply::QueryReply, &probe,
              [this](const std::string&) { applyStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID); });
    window = new checking::QueryWindow(
        checking::QuerySession{&router, &command, &notice, [] { return std::string("demo"); },
                               [] { return std::string("123456"); }},
        dir.path());
    router.On(service::CommandReply::QueryReply, &probe, [this](const std::string&) {
      applyCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - applyStart;
    });
    std::string file;
    for (long long i = 0; i < count; ++i)
      file += std::to_string(13000000000LL + i * 7919 % 1000000000LL) + "\r\n";
    const QString path = dir.filePath("numbers.txt");
    std::ofstream(path.toStdString(), std::ios::binary) << file;
    window->show();
    window->ImportNumberFile(platform::NativePath(path));
    Spin(100);
  }
  ~Session() { delete window; }

  QTemporaryDir dir;
  service::ReplyRouter router;
  service::CommandChannel command{router, nullptr};
  service::NoticeChannel notice{router, nullptr};
  QObject probe;
  QPointer<checking::QueryWindow> window;
  double applyStart = 0, applyCpu = 0;
};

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

// Watches every arrival on the command channel after the client has handled it, and the rows
// the handling wrote.
struct RowCheck {
  std::vector<long> rssKiB;
  long answers = 0, successes = 0, mismatches = 0, merged = 0;
  std::vector<int> written;  // rows written since the last arrival

  // Returns the number of answers the arrival held: JSON texts, and garbage (the only answers
  // with a NUL).
  long Arrived(const std::string& bytes, const checking::NumberList& list) {
    const std::string_view reply = text::CutAtNul(bytes);
    const std::size_t json = Count(bytes, "{\"code\":");
    const long held = static_cast<long>(json) + (bytes.size() != reply.size() ? 1 : 0);
    answers += held;
    if (held > 1) ++merged;
    const bool success = text::GbkContains(reply, service::words::kRequestSucceeded);
    const int row = static_cast<int>(successes);
    if (!success) {
      if (!written.empty()) ++mismatches;
    } else {
      ++successes;
      std::string place = kFailed + kFailed + kFailed, status = kFailed;
      if (held == 1 && json == 1 && reply.rfind("{\"code\":0,", 0) == 0) {
        place = Member(reply, "province") + Member(reply, "city") + Member(reply, "operatorType");
        status = checking::StatusWord(Member(reply, "phoneStatus"));
      }
      const bool landed = written.size() == 2 && written[0] == row && written[1] == row;
      if (!landed || list.GetCell(row, checking::kCarrierColumn) != place ||
          list.GetCell(row, checking::kStatusColumn) != status)
        ++mismatches;
    }
    written.clear();
    return held;
  }
};

void BM_Soak(benchmark::State& state) {
  const int numbers = static_cast<int>(state.range(0));
  Sim sim;
  if (!sim.Start({"--refuse-every", "20", "--garbage-every", "50", "--points",
                  QString::number(numbers * 2)})) {
    state.SkipWithError("pelmora-sim did not start");
    return;
  }
  platform::ScopedWaitScale pace(static_cast<double>(state.range(1)) / 800000.0);
  Session session(sim, numbers);
  checking::NumberList& list = session.window->numberList();
  RowCheck check;
  check.rssKiB.reserve(static_cast<std::size_t>(numbers / 10000 + 2));
  check.written.reserve(8);
  QObject::connect(&list, &QAbstractItemModel::dataChanged, &session.probe,
                   [&check](const QModelIndex& from) { check.written.push_back(from.row()); });
  QObject::connect(&session.command, &platform::TcpClient::DataArrived, &session.probe,
                   [&](const std::string& bytes) {
                     const long before = check.answers;
                     if (check.Arrived(bytes, list) == 0 || check.answers / 10000 == before / 10000)
                       return;
                     check.rssKiB.push_back(ResidentKiB());
                     std::fprintf(stderr, "soak: %ld answers, %ld KiB resident\n", check.answers,
                                  check.rssKiB.back());
                     session.window->按钮2->click();
                   });
  double cpu = 0;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    session.window->按钮1->click();
    for (long seen = -1; seen != check.answers;) {  // answers still under way
      seen = check.answers;
      Spin(500);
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
  state.counters["rows_filled"] = static_cast<double>(check.successes);
  state.counters["row_mismatches"] = static_cast<double>(check.mismatches);
  state.counters["merged"] = static_cast<double>(check.merged);
}
BENCHMARK(BM_Soak)->Args({100000, 2000})->Iterations(1)->Unit(benchmark::kSecond);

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

// The main of the benchmarks that need Qt's application object (event loops, sockets, timers,
// widgets): made before any benchmark runs, on the offscreen platform unless another is asked
// for. PELMORA_BENCH_CORE_APP: a benchmark of code without windows gets a core application.
#include <benchmark/benchmark.h>

#include <cstdlib>

#ifdef PELMORA_BENCH_CORE_APP
#include <QCoreApplication>
using Application = QCoreApplication;
#else
#include <QApplication>
using Application = QApplication;
#endif

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Application app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#pragma once
// What the soak benchmark runs: pelmora-sim as a process of its own, the logged-in session and
// its work window, and the process's CPU time and resident memory.

#include "resident.h"

#include "checking/window/querywindow.h"
#include "platform/nativepath.h"
#include "service/channels.h"

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace pelmora::soak {

inline double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

using bench::ResidentKiB;

inline void Spin(int ms) {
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
    router.On(service::CommandReply::QueryAnswer, &probe,
              [this](const std::string&) { applyStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID); });
    window = new checking::QueryWindow(
        checking::QuerySession{&router, &command, &notice, [] { return std::string("demo"); },
                               [] { return std::string("123456"); }},
        dir.path());
    router.On(service::CommandReply::QueryAnswer, &probe, [this](const std::string& answer) {
      applyCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - applyStart;
      if (onAnswer) onAnswer(answer);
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
  // Called with an answer to a query once the window has handled it.
  std::function<void(const std::string&)> onAnswer;
};

}  // namespace pelmora::soak

#pragma once
// pelmora-sim started as a separate process on free loopback ports.
//
// Started with posix_spawn, not QProcess: Qt starts a program from a child that shares this
// process's memory until it runs the program, and a thread sanitizer's interceptors, run in that
// child, change the state it keeps for the starting thread, which then has none of its locks
// taken into account for the rest of the test (posix_spawn's child calls the C library's own
// functions, which the sanitizer does not intercept).

#include <sys/types.h>

#include <QString>
#include <QStringList>

namespace pelmora::testing {

class SimProcess {
 public:
  // Starts the stand-in with `extraArgs` (fault options, --log …); false when it did not come up.
  bool Start(const QString& binary, const QStringList& extraArgs = {});
  ~SimProcess();
  SimProcess() = default;
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  quint16 commandPort() const { return commandPort_; }
  quint16 noticePort() const { return noticePort_; }
  qint64 pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;  // the read end of its standard output
  quint16 commandPort_ = 0;
  quint16 noticePort_ = 0;
};

}  // namespace pelmora::testing

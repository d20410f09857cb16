/*
 * Spawns pelmora-sim with both ports set to 0 and reads, from a pipe on its standard output, the
 * line that names the ports it got. The ports mean something only after Start has returned true.
 * The destructor sends SIGTERM and polls for about 3 s, then sends SIGKILL and reaps the process.
 */
#include "support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pelmora::testing {

bool SimProcess::Start(const QString& binary, const QStringList& extraArgs) {
  std::vector<std::string> args{binary.toStdString(), "--command-port", "0", "--notice-port", "0"};
  for (const QString& a : extraArgs) args.push_back(a.toStdString());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child, except for the copy that dup2 puts on its
  // standard output.
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(out[0]);
    return false;
  }
  // Its first line says where it listens. The pipe stays open until it ends, so that a later
  // write of it never meets a closed pipe.
  output_ = out[0];
  std::string said;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd wait{out[0], POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    said.append(chunk, std::size_t(n));
  }
  const auto m =
      QRegularExpression("command (\\d+) notice (\\d+)").match(QString::fromStdString(said));
  // For example, a first line "command 40123 notice 40124" gives commandPort_ 40123 and
  // noticePort_ 40124; when there is no match, the process is left for the destructor to end.
  if (!m.hasMatch()) return false;
  commandPort_ = quint16(m.captured(1).toUInt());
  noticePort_ = quint16(m.captured(2).toUInt());
  return true;
}

SimProcess::~SimProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 30 && !ended; ++i) {
      ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (output_ >= 0) ::close(output_);
}

}  // namespace pelmora::testing

// The desktop suite's common ground: a real X server (Xvfb), the stand-in service and the client
// as separate processes, driven through X input, and the program's files read back as bytes.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <map>

#include "desktop/ownnetwork.h"

namespace pelmora::desktop {

inline QString BuildDir() { return QStringLiteral(PELMORA_BUILD_DIR); }

inline std::string ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  return std::string(b.constData(), size_t(b.size()));
}

inline void Sleep(int ms) { QThread::msleep(ms); }

inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs) return false;
    Sleep(50);
  }
  return true;
}

struct Geometry {
  int x = -1, y = -1, w = -1, h = -1;
};

// Every byte the stand-in received on one channel, in order (its log has one line per arrival).
inline std::string Received(const QString& log, const char* channel) {
  std::string bytes;
  for (const QByteArray& line : QByteArray::fromStdString(ReadAll(log)).split('\n')) {
    const auto parts = line.split(' ');
    if (parts.size() == 2 && parts[0] == channel)
      bytes += QByteArray::fromHex(parts[1]).toStdString();
  }
  return bytes;
}

class Desktop {
 public:
  static bool Available() {
    return !QStandardPaths::findExecutable("Xvfb").isEmpty() &&
           !QStandardPaths::findExecutable("xdotool").isEmpty();
  }
  // An X server of the test's own, taking connections once this returns true. The files in
  // /tmp are shared by every network namespace of the machine, the abstract sockets are not: a
  // client that finds no server at the display's abstract socket connects through the socket
  // file to whichever server made it, perhaps one of another namespace. So a display is the
  // test's own once its lock file, which one server at a time holds, names the test's server;
  // a server that finds the display held ends.
  bool Start() {
    for (int n = 90; n < 120; ++n) {
      const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(n);
      if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(lock))
        continue;
      display_ = QStringLiteral(":%1").arg(n);
      xvfb_.setStandardErrorFile(QProcess::nullDevice());
      // -noreset: by default the server starts over whenever its last client leaves (after
      // each xdotool call while the program is not connected, after the program is killed),
      // and a program that connects meanwhile is refused and ends.
      xvfb_.start("Xvfb", {display_, "-noreset", "-screen", "0", screen, "-nolisten", "tcp"});
      const auto ended = [&] {
        return xvfb_.state() == QProcess::NotRunning || xvfb_.waitForFinished(0);
      };
      const auto ours = [&] {
        return QByteArray::fromStdString(ReadAll(lock)).trimmed().toLongLong() == xvfb_.processId();
      };
      // Up once a client gets the screen it was started with.
      const QString size = screen.section('x', 0, 0) + ' ' + screen.section('x', 1, 1);
      const auto up = [&] { return Xdo({"getdisplaygeometry"}) == size; };
      if (xvfb_.waitForStarted(5000) && WaitFor([&] { return ours() || ended(); }, 30000) &&
          !ended() && WaitFor([&] { return up() || ended(); }, 30000) && !ended())
        return true;
      xvfb_.kill();
      xvfb_.waitForFinished();
    }
    return false;
  }
  ~Desktop() {
    xvfb_.terminate();
    xvfb_.waitForFinished(3000);
  }
  QProcessEnvironment Env() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    env.remove("QT_QPA_PLATFORM");
    return env;
  }
  QString Run(const QString& program, const QStringList& args, int timeoutMs = 10000) const {
    QProcess p;
    p.setProcessEnvironment(Env());
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  QString Xdo(const QStringList& args) const { return Run("xdotool", args); }
  // Visible top-level windows named "Pelmora", with their geometry.
  std::vector<std::pair<QString, Geometry>> PelmoraWindows() const {
    std::vector<std::pair<QString, Geometry>> out;
    for (const QString& id :
         Xdo({"search", "--onlyvisible", "--name", "^Pelmora$"}).split('\n', Qt::SkipEmptyParts)) {
      const QString shell = Xdo({"getwindowgeometry", "--shell", id});
      Geometry g;
      for (const QString& line : shell.split('\n')) {
        const auto kv = line.split('=');
        if (kv.size() != 2) continue;
        if (kv[0] == "X") g.x = kv[1].toInt();
        if (kv[0] == "Y") g.y = kv[1].toInt();
        if (kv[0] == "WIDTH") g.w = kv[1].toInt();
        if (kv[0] == "HEIGHT") g.h = kv[1].toInt();
      }
      out.push_back({id, g});
    }
    return out;
  }
  QString WindowOfSize(int w, int h) const {
    for (auto& [id, g] : PelmoraWindows())
      if (g.w == w && g.h == h) return id;
    return {};
  }
  // Every window named "Pelmora" the X server has, shown or not, with its geometry: what a test
  // that waited in vain for a window reports.
  std::string Describe() const {
    const QStringList shown =
        Xdo({"search", "--onlyvisible", "--name", "^Pelmora$"}).split('\n', Qt::SkipEmptyParts);
    QString out;
    for (const QString& id : Xdo({"search", "--name", "^Pelmora$"}).split('\n', Qt::SkipEmptyParts))
      out += id + (shown.contains(id) ? " shown, " : " not shown, ") +
             Xdo({"getwindowgeometry", id}).simplified() + '\n';
    return out.isEmpty() ? std::string("no window named Pelmora on ") + display_.toStdString()
                         : out.toStdString();
  }
  void Click(int x, int y) const {
    Xdo({"mousemove", "--sync", QString::number(x), QString::number(y)});
    Sleep(100);
    Xdo({"click", "1"});
    Sleep(200);
  }
  void Type(const QString& text) const {
    Xdo({"type", "--delay", "30", text});
    Sleep(200);
  }
  // A PNG of the whole screen, or of one rectangle of it.
  void Screenshot(const QString& path, const Geometry& part = {}) const {
    QDir().mkpath(QFileInfo(path).path());
    QStringList args{"shot", path};
    if (part.w > 0)
      for (int v : {part.x, part.y, part.w, part.h}) args << QString::number(v);
    Run(BuildDir() + "/tests/pelmora-xtool", args);
  }
  void Close(const QString& window) const {
    Run(BuildDir() + "/tests/pelmora-xtool", {"close", window});
  }
  QString Display() const { return display_; }

  QString screen = QStringLiteral("1024x768x24");  // of the X server, set before Start

 private:
  QString display_;
  QProcess xvfb_;
};

// An X server, the stand-in on the program's fixed ports (logging what it receives) and the
// program started from a fresh directory of its own, up to its login window.
class DesktopTest : public ::testing::Test {
 protected:
  // A suite's own set-up before the X server and the program start: the desktop's screen and
  // environment, the scale the program's windows are drawn at.
  virtual void Prepare() {}

  void SetUp() override {
    Prepare();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!Desktop::Available()) GTEST_SKIP() << "no X server";
    ASSERT_TRUE(desktop.Start());
    ASSERT_TRUE(QFile::copy(BuildDir() + "/src/pelmora", programDir.filePath("pelmora")));
    if (!simLater) {
      ASSERT_TRUE(StartSim());
    }
    StartClient();
  }
  // Starts the program (under `clientWrap`, if set) and waits for its login window.
  void StartClient() {
    QProcessEnvironment env = desktop.Env();
    env.insert(clientEnv);
    client.setProcessEnvironment(env);
    if (clientWrap.isEmpty())
      client.start(programDir.filePath("pelmora"), {});
    else
      client.start(clientWrap.first(), clientWrap.mid(1) << programDir.filePath("pelmora"));
    ASSERT_TRUE(client.waitForStarted(5000));
    ASSERT_TRUE(
        WaitFor([&] { return !(login = desktop.WindowOfSize(380 * scale, 250 * scale)).isEmpty(); },
                30000))  // generous: a loaded machine starts programs slowly
        << Report();
    Sleep(500);
  }
  // Starts the stand-in; true once it listens.
  bool StartSim() {
    sim.start(BuildDir() + "/sim/pelmora-sim", QStringList{"--log", log} + simArgs);
    return sim.waitForReadyRead(5000);
  }
  // What the X server shows and how the program is, for a wait that failed.
  std::string Report() {
    std::string out = desktop.Describe() + "\nprogram: ";
    // Without an event loop QProcess learns of the program's end, and reads what it wrote, only
    // while it waits.
    client.waitForFinished(1000);
    if (client.state() == QProcess::Running)
      out += "running";
    else
      out += "ended, " +
             std::string(client.exitStatus() == QProcess::NormalExit ? "exit code "
                                                                     : "killed by signal ") +
             std::to_string(client.exitCode());
    return out + "\nits error output:\n" + client.readAllStandardError().toStdString();
  }
  void TearDown() override {
    sim.terminate();
    sim.waitForFinished(5000);
    client.kill();
    client.waitForFinished(3000);
  }
  void LogIn(const char* account, const char* password) {
    desktop.Click(scale * (50 + 185 + 80), scale * (50 + 21 + 16));
    desktop.Type(account);
    desktop.Click(scale * (50 + 185 + 80), scale * (50 + 69 + 16));
    desktop.Type(password);
    desktop.Click(scale * (50 + 32 + 40), scale * (50 + 114 + 16));  // 登录
  }

  // Logs in as demo and waits for the query window: its id, empty when it never came.
  QString OpenQueryWindow() {
    LogIn("demo", "123456");
    QString work;
    WaitFor([&] { return !(work = desktop.WindowOfSize(537, 510)).isEmpty(); }, 10000);
    return work;
  }
  // The query window opened, `path` dropped on its list and 开始查询 pressed: the window's id,
  // empty when it never came.
  QString StartRun(const QString& path) {
    const QString work = OpenQueryWindow();
    if (work.isEmpty()) return work;
    DropFile(path);
    desktop.Click(50 + 376 + 64, 50 + 24 + 16);  // 开始查询
    return work;
  }

  // Drags `path` from another program onto the list of the query window and drops it there.
  void DropFile(const QString& path) {
    QProcess drag;
    drag.setProcessEnvironment(desktop.Env());
    drag.start(BuildDir() + "/tests/pelmora-xtool", {"drag", "700", "100", path});
    ASSERT_TRUE(drag.waitForStarted(5000));
    Sleep(1000);
    desktop.Xdo({"mousemove", "--sync", "760", "160"});
    desktop.Xdo({"mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
      desktop.Xdo({"mousemove", "--sync", QString::number(760 - step * 55),
                   QString::number(160 + step * 15)});
      Sleep(60);
    }
    desktop.Xdo({"mousemove", "--sync", "200", "300"});
    Sleep(200);
    desktop.Xdo({"mouseup", "1"});
    drag.waitForFinished(5000);
    Sleep(500);
  }

  Desktop desktop;
  QTemporaryDir programDir;
  const QString log = programDir.filePath("sim.log");
  QProcess sim, client;
  QString login;
  int scale = 1;                  // of the program's windows (QT_SCALE_FACTOR)
  QProcessEnvironment clientEnv;  // what the program gets besides the desktop's environment
  // A program and its arguments that run the program (`strace -D …`, say: the program itself
  // stays the process started, so that a kill ends it).
  QStringList clientWrap;
  QStringList simArgs;    // the stand-in's options besides its log (fault modes)
  bool simLater = false;  // the test starts the stand-in itself (StartSim)
};

}  // namespace pelmora::desktop

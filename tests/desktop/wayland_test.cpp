// The program in a Wayland session: weston as the compositor and the program on Qt's Wayland
// platform with no X display to fall back on. What the compositor shows is read from its
// scene graph (weston's debug interface).

#include <sys/stat.h>
#include <QLibraryInfo>
#include <QLocalSocket>
#include <QRect>

#include "desktop/desktop.h"
#include "service/messages.h"

using namespace pelmora::desktop;

namespace {

// A top-level window as the compositor lists it: frame with the decorations the program draws,
// content without them.
struct View {
  qint64 pid = 0;
  QString title, appId;
  QRect frame, content;
};

class WaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString plugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so";
    if (QStandardPaths::findExecutable("weston").isEmpty() ||
        QStandardPaths::findExecutable("weston-debug").isEmpty() || !QFile::exists(plugin))
      GTEST_SKIP() << "no weston or no Qt Wayland platform";
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    ASSERT_TRUE(QFile::copy(BuildDir() + "/src/pelmora", programDir.filePath("pelmora")));
    sim.start(BuildDir() + "/sim/pelmora-sim", {"--log", log});
    ASSERT_TRUE(sim.waitForReadyRead(5000));
  }
  void TearDown() override {
    client.kill();
    client.waitForFinished(3000);
    weston.terminate();
    weston.waitForFinished(5000);
    sim.terminate();
    sim.waitForFinished(5000);
  }

  QProcessEnvironment Session() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("WAYLAND_DISPLAY", "wayland-pelmora");
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    return env;
  }
  // Weston with the given backend (X11 ones draw into `display`), then the program in it.
  void Start(const QStringList& backend, const QString& display = {}) {
    auto env = Session();
    if (!display.isEmpty()) env.insert("DISPLAY", display);
    weston.setProcessEnvironment(env);
    weston.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    weston.start("weston", QStringList{"--socket=wayland-pelmora", "--debug", "--no-config",
                                       "--idle-time=0", "--log=" + runtime.filePath("weston.log")} +
                               backend);
    ASSERT_TRUE(weston.waitForStarted(5000));
    // Up once it takes a connection: its socket file is there a moment before it listens.
    ASSERT_TRUE(WaitFor(
        [&] {
          QLocalSocket probe;
          probe.connectToServer(runtime.filePath("wayland-pelmora"));
          return probe.waitForConnected(1000);
        },
        30000));
    auto clientEnv = Session();
    clientEnv.insert("QT_QPA_PLATFORM", "wayland");
    client.setProcessEnvironment(clientEnv);
    client.start(programDir.filePath("pelmora"), {});
    ASSERT_TRUE(client.waitForStarted(5000));
  }

  // What the compositor shows, one line per output, layer, view and property of a view.
  QStringList SceneGraph() const {
    QProcess dump;
    dump.setProcessEnvironment(Session());
    dump.start("weston-debug", {"scene-graph"});
    dump.waitForFinished(5000);
    return QString::fromUtf8(dump.readAllStandardOutput()).split('\n');
  }
  // Whether the pointer is over the program's window: the pointer's image on screen is then the
  // one the program set when the pointer entered it.
  bool ProgramHasThePointer() const {
    static const QRegularExpression cursorLine("View \\d+ \\(role wl_pointer-cursor, PID (\\d+),");
    for (const QString& line : SceneGraph()) {
      const auto m = cursorLine.match(line);
      if (m.hasMatch()) return m.captured(1).toLongLong() == client.processId();
    }
    return false;
  }
  // The top-level windows of the program that the compositor shows.
  std::vector<View> Windows() const {
    static const QRegularExpression viewLine(
        "View \\d+ \\(role xdg_toplevel, PID (\\d+), surface ID \\d+, top-level window '(.*)' "
        "of (\\S*), ");
    static const QRegularExpression box("\\((-?\\d+), (-?\\d+)\\) -> \\((-?\\d+), (-?\\d+)\\)");
    auto rect = [](const QRegularExpressionMatch& m) {
      return QRect(QPoint(m.captured(1).toInt(), m.captured(2).toInt()),
                   QPoint(m.captured(3).toInt() - 1, m.captured(4).toInt() - 1));
    };
    std::vector<View> out;
    const QStringList lines = SceneGraph();
    for (int i = 0; i < lines.size(); ++i) {
      const auto m = viewLine.match(lines[i]);
      if (!m.hasMatch()) continue;
      View v;
      v.pid = m.captured(1).toLongLong();
      v.title = m.captured(2);
      v.appId = m.captured(3);
      for (int j = i + 1; j < lines.size() && lines[j].startsWith("\t\t"); ++j) {
        const auto b = box.match(lines[j]);
        if (!b.hasMatch()) continue;
        if (lines[j].contains("position:")) v.frame = rect(b);
        if (lines[j].contains("opaque:")) v.content = rect(b);
      }
      if (v.pid == client.processId()) out.push_back(v);
    }
    return out;
  }
  // The login window once the compositor shows it: the program's own, native Wayland window
  // (no X display is there to fall back on), titled and sized as on X.
  View LoginWindow() {
    std::vector<View> views;
    EXPECT_TRUE(WaitFor([&] { return (views = Windows()).size() == 1; }, 30000));
    if (views.size() != 1) return {};
    const View v = views.front();
    EXPECT_EQ(v.title, "Pelmora");
    EXPECT_EQ(v.appId, "pelmora");  // the menu entry's name: the session shows its icon
    EXPECT_EQ(v.content.size(), QSize(380, 250));
    EXPECT_TRUE(v.frame.contains(v.content));
    return v;
  }

  Desktop desktop;
  QTemporaryDir runtime, programDir;
  const QString log = programDir.filePath("sim.log");
  QProcess weston, sim, client;
};

TEST_F(WaylandTest, StartsAndShowsTheLoginWindowOnHeadlessWeston) {
  Start({"--backend=headless-backend.so"});
  LoginWindow();
  // Started as on X: both channels connected and the announcement asked for.
  ASSERT_TRUE(WaitFor([&] { return !Received(log, "notice").empty(); }, 10000));
  EXPECT_EQ(Received(log, "notice"), pelmora::service::NoticeRequest());
  EXPECT_EQ(client.state(), QProcess::Running);
}

// The headless compositor has no input devices; weston drawing into an X window takes the
// pointer from there, so the close button in the window's title bar can be clicked.
TEST_F(WaylandTest, ClosesCleanlyFromTheTitleBar) {
  if (!Desktop::Available()) GTEST_SKIP() << "no X server";
  ASSERT_TRUE(desktop.Start());
  // Weston's window takes the top left of the X screen; the rest of the screen is outside it.
  const QSize output(900, 700);
  Start(
      {"--backend=x11-backend.so", "--use-pixman", QStringLiteral("--width=%1").arg(output.width()),
       QStringLiteral("--height=%1").arg(output.height())},
      desktop.Display());
  const View v = LoginWindow();
  ASSERT_FALSE(v.frame.isEmpty());
  // Weston follows the X pointer's moves within its window from where the pointer last came in;
  // the X pointer starts in the middle of the screen, inside weston's window, and may never have
  // come in at all. So the pointer leaves weston's window and comes back in over the program's
  // window, which then has it once it shows its own pointer image.
  desktop.Xdo({"mousemove", "--sync", QString::number(output.width() + 20),
               QString::number(output.height() / 2)});
  desktop.Xdo({"mousemove", "--sync", QString::number(v.content.center().x()),
               QString::number(v.content.center().y())});
  ASSERT_TRUE(WaitFor([&] { return ProgramHasThePointer(); }, 10000));
  // The close button is the last in the title bar, at the top right of the frame.
  desktop.Click(v.frame.right() - 17, v.frame.top() + (v.content.top() - v.frame.top()) / 2);
  ASSERT_TRUE(client.waitForFinished(10000));
  EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(client.exitCode(), 0);
  EXPECT_EQ(Received(log, "command"), pelmora::service::LeaveNotice(""));
}

}  // namespace

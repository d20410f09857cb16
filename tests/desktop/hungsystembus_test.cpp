// A system bus that takes the connection and never answers, on a desktop without a sleep portal
// (so the login manager is asked) and with a screen reader running: the taskbar still hears of
// the run, and the program ends as soon as its window closes.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QVariantMap>

#include "desktop/atspi.h"
#include "desktop/results.h"
#include "support/private_bus.h"

using namespace pelmora::desktop;

namespace {

// Every progress the launcher API's Update signals on the session bus have shown.
class TaskbarWatch : public QObject {
  Q_OBJECT
 public:
  std::vector<double> shown;
 public slots:
  void Updated(const QDBusMessage& message) {
    const QVariantMap properties = qdbus_cast<QVariantMap>(message.arguments().value(1));
    if (properties.value(QStringLiteral("progress-visible")).toBool())
      shown.push_back(properties.value(QStringLiteral("progress")).toDouble());
  }
};

class HungSystemBusTest : public DesktopTest {
 protected:
  void Prepare() override {
    if (!bus.Start()) GTEST_SKIP() << "no D-Bus session or accessibility bus launcher";
    ASSERT_TRUE(system.Listen());
    clientEnv.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    clientEnv.insert("DBUS_SYSTEM_BUS_ADDRESS", system.address());
    clientEnv.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  }
  // Waits with the test's own event loop running: the hung bus takes its connections, and the
  // signals are delivered, through it.
  static bool Spin(const std::function<bool()>& pred, int timeoutMs) {
    return WaitFor(
        [&] {
          QCoreApplication::processEvents();
          return pred();
        },
        timeoutMs);
  }

  AccessibilityBus bus;
  pelmora::testing::HungBus system;
};

TEST_F(HungSystemBusTest, TheTaskbarHearsOfTheRunAndTheProgramEndsWithItsWindow) {
  const QString listener = QStringLiteral("pelmora-taskbar");
  TaskbarWatch watch;
  {
    QDBusConnection session = QDBusConnection::connectToBus(bus.Address(), listener);
    ASSERT_TRUE(session.connect(QString(), QString(),
                                QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                QStringLiteral("Update"), &watch, SLOT(Updated(QDBusMessage))));
  }
  const QString path = programDir.filePath("numbers.txt");
  ASSERT_NO_FATAL_FAILURE(
      WriteNumberFile(path, {"13800138000", "13800138001", "13800138002", "13800138003"}));
  const QString work = StartRun(path);
  ASSERT_FALSE(work.isEmpty()) << Report();

  // The run holds off sleep: with no portal on this session the login manager is asked, on the
  // system bus, which takes the greeting and never answers it.
  ASSERT_TRUE(Spin([&] { return system.received() > 0; }, 20000)) << Report();
  // The run's progress reaches the taskbar all the same, up to its end.
  ASSERT_TRUE(Spin([&] { return !watch.shown.empty() && watch.shown.back() >= 1.0; }, 20000))
      << watch.shown.size() << " updates";

  QElapsedTimer closing;
  closing.start();
  desktop.Close(work);
  const bool ended = client.waitForFinished(10000);
  const qint64 took = closing.elapsed();
  QDBusConnection::disconnectFromBus(listener);
  ASSERT_TRUE(ended) << "the program did not end when its window closed";
  EXPECT_LE(took, 2000);
  EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(client.exitCode(), 0);
}

}  // namespace

#include "hungsystembus_test.moc"

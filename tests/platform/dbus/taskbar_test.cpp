// Progress on the taskbar: the launcher API's signal on the session bus, as a launcher of the
// test's own receives it (a listener on a private dbus-daemon, support/dbus).

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QVariantMap>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/taskbar.h"
#include "support/dbus/desktopservices.h"
#include "support/dbus/sessionbus.h"
#include "support/loopback_server.h"

using pelmora::platform::ClearTaskbarProgress;
using pelmora::platform::ShowTaskbarProgress;
using pelmora::testing::LauncherListener;
using pelmora::testing::SessionBusAddress;
using pelmora::testing::SpinUntil;

namespace {

// The properties an update shows: the progress (a D-Bus double) and whether it is visible (a
// D-Bus boolean), and nothing else.
void ExpectShows(const LauncherListener::Update& update, double progress, bool visible) {
  EXPECT_TRUE(update.path.startsWith(QStringLiteral("/com/canonical/unity/launcherentry/")))
      << update.path.toStdString();
  EXPECT_EQ(update.signature, QStringLiteral("sa{sv}"));
  EXPECT_EQ(update.application, QStringLiteral("application://pelmora.desktop"));
  EXPECT_EQ(update.properties.keys(),
            (QStringList{QStringLiteral("progress"), QStringLiteral("progress-visible")}));
  const QVariant shown = update.properties.value(QStringLiteral("progress"));
  const QVariant isVisible = update.properties.value(QStringLiteral("progress-visible"));
  EXPECT_EQ(shown.metaType(), QMetaType::fromType<double>());
  EXPECT_EQ(shown.toDouble(), progress);
  EXPECT_EQ(isVisible.metaType(), QMetaType::fromType<bool>());
  EXPECT_EQ(isVisible.toBool(), visible);
}

struct ProgressCase {
  const char* label;
  double asked, shown;
};
void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.label; }

class TaskbarProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(TaskbarProgress, ShowsTheProgressOfTheProgramAndTakesItOff) {
  LauncherListener launcher;
  ASSERT_TRUE(launcher.Listen());
  ShowTaskbarProgress(GetParam().asked);
  ASSERT_TRUE(launcher.WaitFor(1));
  ExpectShows(launcher.updates[0], GetParam().shown, true);

  ClearTaskbarProgress();
  ASSERT_TRUE(launcher.WaitFor(2));
  ASSERT_EQ(launcher.updates.size(), 2u);
  ExpectShows(launcher.updates[1], GetParam().shown, false);
}

INSTANTIATE_TEST_SUITE_P(
    Progress, TaskbarProgress,
    ::testing::Values(ProgressCase{"None", 0.0, 0.0}, ProgressCase{"Part", 0.375, 0.375},
                      ProgressCase{"Whole", 1.0, 1.0}, ProgressCase{"BelowNone", -0.5, 0.0},
                      ProgressCase{"AboveWhole", 1.5, 1.0},
                      ProgressCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), 0.0}),
    [](const auto& info) { return std::string(info.param.label); });

// Reporting as often as the caller likes costs the bus nothing while nothing changes.
TEST(TaskbarProgressChanges, OnlyAChangeIsSent) {
  LauncherListener launcher;
  ASSERT_TRUE(launcher.Listen());
  ShowTaskbarProgress(0.125);
  ASSERT_TRUE(launcher.WaitFor(1));  // the bus is there from now on

  ShowTaskbarProgress(0.5);
  ShowTaskbarProgress(0.5);
  ShowTaskbarProgress(0.75);
  ClearTaskbarProgress();
  ClearTaskbarProgress();
  ShowTaskbarProgress(0.875);  // after anything the calls before could have sent
  ASSERT_TRUE(SpinUntil(
      [&] {
        return !launcher.updates.empty() &&
               launcher.updates.back().properties.value(QStringLiteral("progress")) == 0.875;
      },
      20000));
  ClearTaskbarProgress();
  ASSERT_TRUE(launcher.WaitFor(6));
  ASSERT_EQ(launcher.updates.size(), 6u);
  ExpectShows(launcher.updates[0], 0.125, true);
  ExpectShows(launcher.updates[1], 0.5, true);
  ExpectShows(launcher.updates[2], 0.75, true);
  ExpectShows(launcher.updates[3], 0.75, false);
  ExpectShows(launcher.updates[4], 0.875, true);
  ExpectShows(launcher.updates[5], 0.875, false);
}

// While the bus is being connected, the latest progress is what goes out; a program of its own
// (pelmora-bus-child), whose bus is not connected before its first change.
TEST(TaskbarProgressChanges, WhileTheBusConnectsOnlyTheLatestGoesOut) {
  LauncherListener launcher;
  ASSERT_TRUE(launcher.Listen());
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), SessionBusAddress());
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(PELMORA_BUS_CHILD, {QStringLiteral("progress"), QStringLiteral("0.25"),
                                  QStringLiteral("0.5"), QStringLiteral("0.625")});
  ASSERT_TRUE(launcher.WaitFor(1));
  child.closeWriteChannel();
  ASSERT_TRUE(child.waitForFinished(20000));
  EXPECT_EQ(child.exitCode(), 0);
  ExpectShows(launcher.updates[0], 0.625, true);
}

}  // namespace

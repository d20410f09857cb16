// A bus that takes the connection and never answers keeps nothing waiting at the program's end:
// a program that has asked for a bus which does not answer still ends once its event loop has
// ended. The program is pelmora-bus-child, a process of its own for each case.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <ostream>
#include <string>

#include "support/loopback_server.h"
#include "support/private_bus.h"

using pelmora::testing::HungBus;
using pelmora::testing::SpinUntil;
using pelmora::testing::TempDir;

namespace {

enum class Bus { None, Hung };

struct HungCase {
  const char* label;
  Bus session, system;
};

void PrintTo(const HungCase& c, std::ostream* out) { *out << c.label; }

class HungBusAtTheEnd : public ::testing::TestWithParam<HungCase> {};

TEST_P(HungBusAtTheEnd, TheProgramEndsWhileTheBusHasNotAnswered) {
  TempDir dir;
  HungBus session, system;
  ASSERT_TRUE(session.Listen() && system.Listen());
  // Nothing listens on a path in an empty folder: that bus is not there at all.
  const QString none = QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none"));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     GetParam().session == Bus::Hung ? session.address() : none);
  environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                     GetParam().system == Bus::Hung ? system.address() : none);
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(PELMORA_BUS_CHILD, QStringList());
  ASSERT_TRUE(child.waitForStarted());

  // The first bus asked for that hangs has the child's greeting, and will never answer it.
  HungBus& hung = GetParam().session == Bus::Hung ? session : system;
  ASSERT_TRUE(SpinUntil([&] { return hung.received() > 0; }, 20000));
  child.closeWriteChannel();  // the child's event loop ends

  // Far longer than the child takes to end, and far shorter than never.
  const bool ended = SpinUntil([&] { return child.state() == QProcess::NotRunning; }, 20000);
  if (!ended) {
    child.kill();
    child.waitForFinished();
  }
  ASSERT_TRUE(ended) << "the program did not end";
  EXPECT_EQ(child.readAllStandardOutput().toStdString(), "asked\nended\n");
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Buses, HungBusAtTheEnd,
                         ::testing::Values(HungCase{"SessionHungSystemNone", Bus::Hung, Bus::None},
                                           HungCase{"SessionNoneSystemHung", Bus::None, Bus::Hung}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

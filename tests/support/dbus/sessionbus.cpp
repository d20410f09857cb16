/*
 * Registers, during static initialisation, a googletest global environment whose SetUp starts a
 * private dbus-daemon before any test runs and points DBUS_SESSION_BUS_ADDRESS at it. TearDown
 * stops the daemon after the last test. SessionBusAddress is empty when no daemon runs.
 * ProgramSessionBus asks DesktopBus for its session connection and spins until the callback has
 * filled the shared slot.
 */
#include "support/dbus/sessionbus.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <memory>
#include <optional>

#include "platform/desktopbus.h"
#include "support/loopback_server.h"
#include "support/private_bus.h"

namespace pelmora::testing {
namespace {

class SessionBus : public ::testing::Environment {
 public:
  void SetUp() override {
    daemon = std::make_unique<DBusDaemon>();
    ASSERT_TRUE(daemon->Start()) << "dbus-daemon did not start";
    qputenv("DBUS_SESSION_BUS_ADDRESS", daemon->address().toUtf8());
  }
  void TearDown() override { daemon.reset(); }
  static inline std::unique_ptr<DBusDaemon> daemon;
};
[[maybe_unused]] ::testing::Environment* const kSessionBus =
    ::testing::AddGlobalTestEnvironment(new SessionBus);

}  // namespace

QString SessionBusAddress() {
  return SessionBus::daemon ? SessionBus::daemon->address() : QString();
}

QDBusConnection ProgramSessionBus() {
  // Answered at once when connected before, else from the event loop.
  const auto bus = std::make_shared<std::optional<QDBusConnection>>();
  platform::DesktopBus::Instance().Connect(platform::DesktopBus::Bus::Session,
                                           [bus](const QDBusConnection& c) { *bus = c; });
  SpinUntil([&bus] { return bus->has_value(); }, 20000);
  // If no answer arrives in time, it returns a connection by an empty name, which is not
  // connected.
  return bus->value_or(QDBusConnection(QString()));
}

bool RoundTrip(const QDBusConnection& bus) {
  const QDBusReply<bool> reply =
      bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
  return reply.isValid() && reply.value();
}

}  // namespace pelmora::testing

#pragma once
// The session bus of a D-Bus test program: a dbus-daemon of their own (support/private_bus.h),
// started before anything in the process connects to a bus, since a process reads the bus's
// address once, at its first connection. The tests' own services and listeners connect to it
// on connections of their own.

#include <QDBusConnection>
#include <QString>

namespace pelmora::testing {

// As DBUS_SESSION_BUS_ADDRESS spells it.
QString SessionBusAddress();

// The program's own connection to it (DesktopBus's), once connected; spins the event loop until
// then.
QDBusConnection ProgramSessionBus();

// Returns once the bus has handled every message sent on `bus` so far: a call to the bus itself
// and its answer, which come after them.
bool RoundTrip(const QDBusConnection& bus);

}  // namespace pelmora::testing

#pragma once
// Message buses of a test's own: a dbus-daemon that starts no service by itself (its
// configuration names no service folder, so a call to a name nobody owns fails at once instead
// of starting the machine's own service), and a bus that takes every connection and never
// answers.

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <vector>

namespace pelmora::testing {

// A dbus-daemon with the session bus's rules, for as long as the object lives.
class DBusDaemon {
 public:
  DBusDaemon() = default;
  ~DBusDaemon();
  DBusDaemon(const DBusDaemon&) = delete;
  DBusDaemon& operator=(const DBusDaemon&) = delete;
  // Starts the daemon and reads its address; false when it did not start.
  bool Start();
  // As a client's DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS spells it.
  const QString& address() const { return address_; }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString address_;
};

// A unix socket that takes connections, reads what comes and never answers, as a bus that hangs
// does. Runs on the test's event loop.
class HungBus {
 public:
  HungBus();
  ~HungBus();
  HungBus(const HungBus&) = delete;
  HungBus& operator=(const HungBus&) = delete;
  bool Listen();
  const QString& address() const { return address_; }
  // The bytes received so far over every connection.
  qint64 received() const;

 private:
  QTemporaryDir dir_;
  QLocalServer server_;
  std::vector<QLocalSocket*> clients_;
  QString address_;
};

}  // namespace pelmora::testing

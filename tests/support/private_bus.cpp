/*
 * Runs the test's dbus-daemon and the hung bus. Start writes a configuration file into a temporary
 * directory and has the daemon listen on a unix socket in that directory. It then starts
 * dbus-daemon in the foreground with its address printed to standard output and takes the first
 * line as the address. HungBus keeps every accepted local socket but never reads from it, so the
 * bytes a client sends stay queued, and received() sums them.
 */
#include "support/private_bus.h"

#include <QFile>

namespace pelmora::testing {

DBusDaemon::~DBusDaemon() {
  // A daemon that never started, or has already ended, needs no stopping; otherwise it gets
  // SIGTERM and up to 5 s to exit.
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  process_.waitForFinished(5000);
}

bool DBusDaemon::Start() {
  if (!dir_.isValid()) return false;
  const QString config = dir_.filePath(QStringLiteral("bus.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <type>session</type>\n"
      "  <listen>unix:dir=" +
      QFile::encodeName(dir_.path()) +
      "</listen>\n"
      "  <auth>EXTERNAL</auth>\n"
      "  <policy context=\"default\">\n"
      "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
      "    <allow eavesdrop=\"true\"/>\n"
      "    <allow own=\"*\"/>\n"
      "  </policy>\n"
      "</busconfig>\n");
  file.close();
  process_.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1"), QStringLiteral("--nopidfile")});
  // The daemon prints its address once it listens, so no output within 10 s counts as a failed
  // start.
  if (!process_.waitForReadyRead(10000)) return false;
  address_ = QString::fromUtf8(process_.readLine()).trimmed();
  return !address_.isEmpty();
}

HungBus::HungBus() {
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
    while (QLocalSocket* client = server_.nextPendingConnection()) clients_.push_back(client);
  });
}

HungBus::~HungBus() {
  for (QLocalSocket* client : clients_) client->abort();
}

bool HungBus::Listen() {
  const QString path = dir_.filePath(QStringLiteral("bus"));
  if (!dir_.isValid() || !server_.listen(path)) return false;
  address_ = QStringLiteral("unix:path=") + path;
  return true;
}

qint64 HungBus::received() const {
  qint64 n = 0;
  for (QLocalSocket* client : clients_) n += client->bytesAvailable();
  return n;
}

}  // namespace pelmora::testing

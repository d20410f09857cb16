// What a screen reader hears: a D-Bus session with the accessibility bus on it (at-spi2's bus
// launcher, the registry started on demand), screen reading switched on as a screen reader does,
// and the accessible objects of a program read back over that bus.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "desktop/desktop.h"

namespace pelmora::desktop {

// One accessible object as a screen reader reads it; `window` tells the top-level window it
// belongs to (its object path), `place` is its rectangle within that window; `bus` and `path`
// reach it again.
struct Accessible {
  QString window, role, name, description;
  QRect place;
  QString bus, path;
};

class AccessibilityBus {
 public:
  static constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

  // Starts the session bus and the accessibility bus launcher; false when either is missing or
  // does not come up.
  bool Start() {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() || !QFile::exists(kLauncher))
      return false;
    session_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!session_.waitForReadyRead(5000)) return false;
    address_ = QString::fromUtf8(session_.readLine()).trimmed();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    env.insert("XDG_RUNTIME_DIR", runtime_.path());  // the accessibility bus's socket goes here
    env.remove("DISPLAY");
    launcher_.setProcessEnvironment(env);
    launcher_.start(kLauncher, {});
    if (!launcher_.waitForStarted(5000)) return false;
    bus_ = QDBusConnection::connectToBus(address_, QStringLiteral("pelmora-session"));
    // A screen reader says that it runs; programs then open their accessibility bridge.
    return WaitFor(
               [&] {
                 return !Call(bus_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")
                             .isEmpty();
               },
               5000) &&
           SetProperty(bus_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                       "ScreenReaderEnabled", true);
  }
  ~AccessibilityBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("pelmora-a11y"));
    QDBusConnection::disconnectFromBus(QStringLiteral("pelmora-session"));
    launcher_.terminate();
    launcher_.waitForFinished(3000);
    session_.terminate();
    session_.waitForFinished(3000);
  }
  QString Address() const { return address_; }

  // What an object found by Objects() says now: its name, its description, the text it holds
  // (its Text interface; empty without one) and its value (its Value interface; NaN without).
  QString NameOf(const Accessible& a) const { return Text(a.bus, a.path, "Name"); }
  QString DescriptionOf(const Accessible& a) const { return Text(a.bus, a.path, "Description"); }
  QString TextOf(const Accessible& a) const {
    const QVariantList r = Call(a11y_, a.bus, a.path, "org.a11y.atspi.Text", "GetText", {0, -1});
    return r.isEmpty() ? QString() : r.at(0).toString();
  }
  double ValueOf(const Accessible& a) const {
    const QVariantList r = Call(a11y_, a.bus, a.path, "org.freedesktop.DBus.Properties", "Get",
                                {QStringLiteral("org.a11y.atspi.Value"), "CurrentValue"});
    return r.isEmpty() ? std::nan("") : r.at(0).value<QDBusVariant>().variant().toDouble();
  }

  // Every accessible object of the application named `app`, window by window, in tree order.
  std::vector<Accessible> Objects(const QString& app) {
    std::vector<Accessible> out;
    if (!a11y_.isConnected()) {
      const QVariantList a =
          Call(bus_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
      if (a.isEmpty()) return out;
      a11y_ = QDBusConnection::connectToBus(a.at(0).toString(), QStringLiteral("pelmora-a11y"));
    }
    for (const auto& [bus, path] :
         Children("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")) {
      if (Text(bus, path, "Name") != app) continue;
      for (const auto& [wbus, wpath] : Children(bus, path)) Walk(wbus, wpath, wpath, {}, out, 0);
    }
    return out;
  }

 private:
  using Ref = std::pair<QString, QString>;  // bus name, object path

  static QVariantList Call(const QDBusConnection& c, const QString& service, const QString& path,
                           const QString& iface, const QString& method,
                           const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, method);
    m.setArguments(args);
    const QDBusMessage r = c.call(m, QDBus::Block, 5000);
    return r.type() == QDBusMessage::ReplyMessage ? r.arguments() : QVariantList{};
  }
  static bool SetProperty(const QDBusConnection& c, const QString& service, const QString& path,
                          const QString& iface, const QString& name, const QVariant& value) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Set");
    m.setArguments({iface, name, QVariant::fromValue(QDBusVariant(value))});
    return c.call(m, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
  }
  QString Text(const QString& bus, const QString& path, const char* property) const {
    const QVariantList r = Call(a11y_, bus, path, "org.freedesktop.DBus.Properties", "Get",
                                {QStringLiteral("org.a11y.atspi.Accessible"), property});
    return r.isEmpty() ? QString() : r.at(0).value<QDBusVariant>().variant().toString();
  }
  std::vector<Ref> Children(const QString& bus, const QString& path) const {
    std::vector<Ref> out;
    const QVariantList r = Call(a11y_, bus, path, "org.a11y.atspi.Accessible", "GetChildren");
    if (r.isEmpty()) return out;
    const QDBusArgument list = r.at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      QString name;
      QDBusObjectPath object;
      list.beginStructure();
      list >> name >> object;
      list.endStructure();
      out.emplace_back(name, object.path());
    }
    list.endArray();
    return out;
  }
  void Walk(const QString& bus, const QString& path, const QString& window, QPoint origin,
            std::vector<Accessible>& out, int depth) const {
    Accessible a;
    a.window = window;
    a.bus = bus;
    a.path = path;
    a.name = Text(bus, path, "Name");
    a.description = Text(bus, path, "Description");
    const QVariantList role = Call(a11y_, bus, path, "org.a11y.atspi.Accessible", "GetRoleName");
    if (!role.isEmpty()) a.role = role.at(0).toString();
    const QVariantList box =
        Call(a11y_, bus, path, "org.a11y.atspi.Component", "GetExtents", {0u});  // screen
    if (!box.isEmpty()) {
      const QDBusArgument s = box.at(0).value<QDBusArgument>();
      int x = 0, y = 0, w = 0, h = 0;
      s.beginStructure();
      s >> x >> y >> w >> h;
      s.endStructure();
      if (depth == 0) origin = QPoint(x, y);
      a.place = QRect(QPoint(x, y) - origin, QSize(w, h));
    }
    out.push_back(a);
    // The controls of the windows lie a few levels down; rows of lists are not needed.
    if (depth >= 4 || a.role == "table" || a.role == "tree table" || a.role == "tree") return;
    for (const auto& [cbus, cpath] : Children(bus, path))
      Walk(cbus, cpath, window, origin, out, depth + 1);
  }

  QTemporaryDir runtime_;
  QProcess session_, launcher_;
  QString address_;
  QDBusConnection bus_{QString()};
  QDBusConnection a11y_{QString()};
};

}  // namespace pelmora::desktop

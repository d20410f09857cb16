#include "platform/taskbar.h"

#include "platform/desktopbus.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <optional>

namespace pelmora::platform {
namespace {

const QString kApplication = QStringLiteral("application://pelmora.desktop");
// The launchers read the signal from any object; this one stands for the program's entry.
const QString kPath = QStringLiteral("/com/canonical/unity/launcherentry/pelmora");
const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

struct Progress {
  double done = 0;
  bool visible = false;
  bool operator==(const Progress&) const = default;
};

// The application's thread only.
struct Entry {
  Progress wanted;          // as the last call asked
  Progress sent;            // as the launchers were last told (at first: nothing shown)
  bool connecting = false;  // the session bus is being connected
};

Entry& TheEntry() {
  static Entry entry;
  return entry;
}

void SendWanted(const QDBusConnection& bus) {
  Entry& entry = TheEntry();
  if (!bus.isConnected() || entry.wanted == entry.sent) return;
  QDBusMessage update = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("progress"), entry.wanted.done);
  properties.insert(QStringLiteral("progress-visible"), entry.wanted.visible);
  update << kApplication << properties;
  if (bus.send(update)) entry.sent = entry.wanted;
}

void Show(const Progress& progress) {
  Entry& entry = TheEntry();
  entry.wanted = progress;
  if (entry.connecting || entry.wanted == entry.sent) return;
  entry.connecting = true;
  // At once when the bus is known, else once it is.
  DesktopBus::Instance().Connect(DesktopBus::Bus::Session, [](const QDBusConnection& bus) {
    TheEntry().connecting = false;
    SendWanted(bus);
  });
}

}  // namespace

void ShowTaskbarProgress(double done) {
  if (!(done >= 0)) done = 0;  // also not a number
  if (done > 1) done = 1;
  Show({done, true});
}

void ClearTaskbarProgress() { Show({TheEntry().wanted.done, false}); }

}  // namespace pelmora::platform

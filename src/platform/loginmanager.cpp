#include "platform/loginmanager.h"

#include "platform/relay.h"
#include "platform/threads.h"

#include <dbus/dbus.h>
#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace pelmora::platform {
namespace {

// Where libdbus looks for the system bus when the environment names none.
constexpr const char* kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

// Whether the process is ending: the workers then hand nothing more to the application's
// thread. Never destroyed: a worker may still wait on the bus while the process ends.
struct Ending {
  std::mutex mutex;
  bool ending = false;
};

Ending& TheEnding() {
  static auto* ending = new Ending;
  return *ending;
}

void MarkEnding(int /*status*/, void* /*unused*/) {
  Ending& ending = TheEnding();
  const std::lock_guard lock(ending.mutex);
  ending.ending = true;
}

// Sends `call` (taken) and waits at most `milliseconds` for its answer: the answer, or null for
// an error, a refusal or no answer in time.
DBusMessage* CallAndWait(DBusConnection* bus, DBusMessage* call, int milliseconds) {
  if (call == nullptr) return nullptr;
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, milliseconds, &error);
  dbus_message_unref(call);
  dbus_error_free(&error);
  return reply;
}

// The worker: one private connection to the system bus, its greeting, the inhibit call; the
// descriptor granted or -1.
int Inhibit(const std::string& address, const QByteArray& who, const QByteArray& why) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
  dbus_error_free(&error);
  if (bus == nullptr) return -1;
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  int descriptor = -1;
  // The bus's greeting (the first call every connection to a bus makes), bounded: libdbus's own
  // registration would wait its default 25 s.
  DBusMessage* greeting =
      CallAndWait(bus,
                  dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "Hello"),
                  kLoginManagerGreetingMilliseconds);
  if (greeting != nullptr) {
    dbus_message_unref(greeting);
    DBusMessage* call =
        dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Inhibit");
    const char* what = "sleep:idle";
    const char* whoText = who.constData();
    const char* whyText = why.constData();
    const char* mode = "block";
    if (call != nullptr &&
        !dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &whoText,
                                  DBUS_TYPE_STRING, &whyText, DBUS_TYPE_STRING, &mode,
                                  DBUS_TYPE_INVALID)) {
      dbus_message_unref(call);
      call = nullptr;
    }
    if (DBusMessage* reply = CallAndWait(bus, call, kLoginManagerCallMilliseconds)) {
      // The descriptor read is a copy of the message's, and ours.
      if (!dbus_message_get_args(reply, &error, DBUS_TYPE_UNIX_FD, &descriptor, DBUS_TYPE_INVALID))
        descriptor = -1;
      dbus_error_free(&error);
      dbus_message_unref(reply);
    }
  }
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return descriptor;
}

}  // namespace

void AskLoginManager(const QString& who, const QString& why, QObject* context,
                     const std::function<void(int descriptor)>& then) {
  static const bool endingWatched = [] {
    ::on_exit(MarkEnding, nullptr);
    return true;
  }();
  static_cast<void>(endingWatched);
  const char* named = ::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  std::string address = named != nullptr && *named != '\0' ? named : kDefaultSystemBus;
  const std::shared_ptr<Relay> relay = Relay::To(context);
  const auto answer = [relay, then](int descriptor) {
    const std::lock_guard lock(TheEnding().mutex);
    if (TheEnding().ending) {
      if (descriptor >= 0) ::close(descriptor);
      return;
    }
    // Closed unless `then` takes it: the context may be gone before it would run.
    const std::shared_ptr<int> held(new int(descriptor), [](const int* fd) {
      if (*fd >= 0) ::close(*fd);
      delete fd;
    });
    relay->Post([then, held] { then(std::exchange(*held, -1)); });
  };
  const bool started = StartThread(
      "pelmora-login1", [address = std::move(address), who = who.toUtf8(), why = why.toUtf8(),
                         answer] { answer(Inhibit(address, who, why)); });
  if (!started) answer(-1);
}

}  // namespace pelmora::platform

#include "platform/inhibit.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QThreadPool>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace pelmora::platform {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginInterface = QStringLiteral("org.freedesktop.login1.Manager");
// The portal's flags: 4 suspend, 8 idle.
constexpr uint kSuspendAndIdle = 4 | 8;

// Closing the portal's request ends its inhibitor; nobody waits for the answer.
void ClosePortalRequest(const QDBusConnection& bus, const QString& request) {
  bus.send(QDBusMessage::createMethodCall(kPortalService, request, kRequestInterface,
                                          QStringLiteral("Close")));
}

// One inhibit call and its answer. It lives on its own, not as a child of the inhibitor: an
// answer that comes after the inhibitor is gone still arrives here, and a grant is then let go
// at once (the descriptor closes with the message; the portal's request is closed).
class InhibitCall : public QObject {
  Q_OBJECT
 public:
  InhibitCall(SleepInhibitor* owner, SleepInhibitor::Source source, const QDBusConnection& bus)
      : owner_(owner), source_(source), bus_(bus) {}

  // Sends `call`; an answer, whichever it is, comes once.
  void Send(const QDBusMessage& call) {
    if (!bus_.callWithCallback(call, this, SLOT(Answered(QDBusMessage)), SLOT(Failed(QDBusError))))
      Failed(QDBusError());
  }

 public slots:
  void Answered(const QDBusMessage& reply) {
    if (done_) return;
    done_ = true;
    deleteLater();
    const QVariant first = reply.arguments().value(0);
    QString request;
    QDBusUnixFileDescriptor descriptor;
    if (source_ == SleepInhibitor::Source::Portal)
      request = qvariant_cast<QDBusObjectPath>(first).path();
    else
      descriptor = qvariant_cast<QDBusUnixFileDescriptor>(first);
    const bool granted = !request.isEmpty() || descriptor.isValid();
    if (!owner_) {
      if (!request.isEmpty()) ClosePortalRequest(bus_, request);
      return;
    }
    if (granted)
      owner_->Granted(source_, bus_, request, descriptor);
    else
      owner_->Refused(source_);
  }
  void Failed(const QDBusError&) {
    if (done_) return;
    done_ = true;
    deleteLater();
    if (owner_) owner_->Refused(source_);
  }

 private:
  QPointer<SleepInhibitor> owner_;
  SleepInhibitor::Source source_;
  QDBusConnection bus_;
  bool done_ = false;
};

// Connects the session and the system bus away from the event thread: Qt D-Bus connects, and
// waits for the bus to answer its hello, in the calling thread. Each bus is connected once per
// process (Qt keeps the connection, or the failure, for the process's lifetime); the callers
// waiting for it are called on the event thread. A child of the application object, whose
// destruction waits for the worker first.
class BusConnector : public QObject {
  Q_OBJECT
 public:
  using Then = std::function<void(const QDBusConnection&)>;

  static BusConnector& Instance() {
    static QPointer<BusConnector> instance;
    if (!instance) instance = new BusConnector(QCoreApplication::instance());
    return *instance;
  }

  // Calls `then` with the bus once it is connected (or has failed to connect): at once when
  // that has happened before, else later from the event loop.
  void Connect(QDBusConnection::BusType type, Then then) {
    Bus& bus = buses_[type == QDBusConnection::SessionBus ? 0 : 1];
    if (bus.done) {
      then(Get(type));
      return;
    }
    bus.waiting.push_back(std::move(then));
    if (bus.connecting) return;
    bus.connecting = true;
    // The worker hands nothing back but the bus type: the connection itself is Qt's to keep.
    QThreadPool::globalInstance()->start([this, type] {
      Get(type);
      QMetaObject::invokeMethod(this, "Connected", Qt::QueuedConnection,
                                Q_ARG(int, static_cast<int>(type)));
    });
  }

 private slots:
  void Connected(int type) {
    const auto busType = static_cast<QDBusConnection::BusType>(type);
    Bus& bus = buses_[busType == QDBusConnection::SessionBus ? 0 : 1];
    bus.done = true;
    const std::vector<Then> waiting = std::move(bus.waiting);
    bus.waiting.clear();
    const QDBusConnection connection = Get(busType);
    for (const Then& then : waiting) then(connection);
  }

 private:
  explicit BusConnector(QObject* parent) : QObject(parent) {}
  static QDBusConnection Get(QDBusConnection::BusType type) {
    return type == QDBusConnection::SessionBus ? QDBusConnection::sessionBus()
                                               : QDBusConnection::systemBus();
  }

  struct Bus {
    bool connecting = false;
    bool done = false;
    std::vector<Then> waiting;
  };
  Bus buses_[2];
};

}  // namespace

SleepInhibitor::SleepInhibitor(QString who, QString why, QObject* parent)
    : QObject(parent), who_(std::move(who)), why_(std::move(why)) {}

SleepInhibitor::~SleepInhibitor() { LetGo(); }

SleepInhibitor::Hold::Hold(SleepInhibitor* inhibitor) : inhibitor_(inhibitor) {
  if (inhibitor_) inhibitor_->Take();
}

SleepInhibitor::Hold::~Hold() {
  if (inhibitor_) inhibitor_->Release();
}

void SleepInhibitor::Take() {
  if (holds_++ > 0) return;
  // A request still under way from an earlier hold serves this one too.
  if (asking_ || !portalRequest_.isEmpty() || descriptor_.isValid()) return;
  Ask(Source::Portal);
}

void SleepInhibitor::Release() {
  if (holds_ == 0) return;
  if (--holds_ == 0) LetGo();
}

void SleepInhibitor::Ask(Source source) {
  asking_ = true;
  // The inhibitor may be gone by the time the bus is there.
  const QPointer<SleepInhibitor> self(this);
  BusConnector::Instance().Connect(
      source == Source::Portal ? QDBusConnection::SessionBus : QDBusConnection::SystemBus,
      [self, source](const QDBusConnection& bus) {
        if (self) self->AskOn(source, bus);
      });
}

void SleepInhibitor::AskOn(Source source, const QDBusConnection& bus) {
  if (holds_ == 0) {
    // Every hold ended before the bus answered: nothing to ask for.
    asking_ = false;
    return;
  }
  if (!bus.isConnected()) {
    Refused(source);
    return;
  }
  QDBusMessage call;
  if (source == Source::Portal) {
    call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface,
                                          QStringLiteral("Inhibit"));
    QVariantMap options;
    options.insert(QStringLiteral("reason"), why_);
    call << QString() << kSuspendAndIdle << options;
  } else {
    call = QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginInterface,
                                          QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << who_ << why_ << QStringLiteral("block");
  }
  (new InhibitCall(this, source, bus))->Send(call);
}

void SleepInhibitor::Granted(Source source, const QDBusConnection& bus, const QString& request,
                             const QDBusUnixFileDescriptor& descriptor) {
  asking_ = false;
  if (source == Source::Portal) {
    portalBus_ = bus;
    portalRequest_ = request;
  } else {
    descriptor_ = descriptor;
  }
  // The last hold ended while the request was under way.
  if (holds_ == 0) LetGo();
}

void SleepInhibitor::Refused(Source source) {
  // No portal on the session (or it refused): the login manager is asked next. When it cannot
  // help either, the computer is left to its own settings.
  if (source == Source::Portal && holds_ > 0) {
    Ask(Source::LoginManager);
    return;
  }
  asking_ = false;
}

void SleepInhibitor::LetGo() {
  if (!portalRequest_.isEmpty()) ClosePortalRequest(portalBus_, portalRequest_);
  portalRequest_.clear();
  portalBus_ = QDBusConnection(QString());
  descriptor_ = QDBusUnixFileDescriptor();
}

}  // namespace pelmora::platform

#include "inhibit.moc"

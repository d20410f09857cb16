#include "platform/inhibit.h"

#include "platform/desktopbus.h"
#include "platform/inhibitcalls.h"
#include "platform/loginmanager.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <unistd.h>

namespace pelmora::platform {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The portal's flags: 4 suspend, 8 idle.
constexpr uint kSuspendAndIdle = 4 | 8;

// Closing the portal's request ends its inhibitor; nobody waits for the answer.
void ClosePortalRequest(const QDBusConnection& bus, const QString& request) {
  bus.send(QDBusMessage::createMethodCall(kPortalService, request, kRequestInterface,
                                          QStringLiteral("Close")));
}

}  // namespace

InhibitCall::InhibitCall(SleepInhibitor* owner, SleepInhibitor::Source source,
                         const QDBusConnection& bus)
    : owner_(owner), source_(source), bus_(bus) {}

void InhibitCall::Send(const QDBusMessage& call) {
  if (!bus_.callWithCallback(call, this, SLOT(Answered(QDBusMessage)), SLOT(Failed(QDBusError))))
    Failed(QDBusError());
}

void InhibitCall::Answered(const QDBusMessage& reply) {
  if (done_) return;
  done_ = true;
  deleteLater();
  const QString request = qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
  if (!owner_) {
    if (!request.isEmpty()) ClosePortalRequest(bus_, request);
    return;
  }
  if (!request.isEmpty())
    owner_->Granted(bus_, request);
  else
    owner_->Refused(source_);
}

void InhibitCall::Failed(const QDBusError& /*error*/) {
  if (done_) return;
  done_ = true;
  deleteLater();
  if (owner_) owner_->Refused(source_);
}

SleepInhibitor::SleepInhibitor(QString who, QString why, QObject* parent)
    : QObject(parent), who_(std::move(who)), why_(std::move(why)) {
  // The buses' guard at the process's end is registered now, before the exports (which wait at
  // the process's end: checking/export.cpp) can register theirs: theirs then runs first.
  DesktopBus::Instance();
}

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
  if (asking_ || !portalRequest_.isEmpty() || loginDescriptor_ >= 0) return;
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
  if (source == Source::LoginManager) {
    // Not through Qt D-Bus: see platform/loginmanager.h.
    AskLoginManager(who_, why_, this, [self](int descriptor) {
      if (self) self->LoginManagerAnswered(descriptor);
    });
    return;
  }
  DesktopBus::Instance().Connect(DesktopBus::Bus::Session, [self](const QDBusConnection& bus) {
    if (self) self->AskPortal(bus);
  });
}

void SleepInhibitor::AskPortal(const QDBusConnection& bus) {
  if (holds_ == 0) {
    // Every hold ended before the bus answered: nothing to ask for.
    asking_ = false;
    return;
  }
  if (!bus.isConnected()) {
    Refused(Source::Portal);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface,
                                                     QStringLiteral("Inhibit"));
  QVariantMap options;
  options.insert(QStringLiteral("reason"), why_);
  call << QString() << kSuspendAndIdle << options;
  (new InhibitCall(this, Source::Portal, bus))->Send(call);
}

void SleepInhibitor::Granted(const QDBusConnection& bus, const QString& request) {
  asking_ = false;
  portalBus_ = bus;
  portalRequest_ = request;
  // The last hold ended while the request was under way.
  if (holds_ == 0) LetGo();
}

void SleepInhibitor::LoginManagerAnswered(int descriptor) {
  asking_ = false;
  loginDescriptor_ = descriptor;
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
  if (loginDescriptor_ >= 0) ::close(loginDescriptor_);
  loginDescriptor_ = -1;
}

}  // namespace pelmora::platform

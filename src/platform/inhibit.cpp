#include "platform/inhibit.h"

#include "platform/desktopbus.h"
#include "platform/inhibitcalls.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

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
  const QVariant first = reply.arguments().value(0);
  QString request;
  QDBusUnixFileDescriptor descriptor;
  if (source_ == SleepInhibitor::Source::Portal)
    request = qvariant_cast<QDBusObjectPath>(first).path();
  else
    descriptor = qvariant_cast<QDBusUnixFileDescriptor>(first);
  if (!owner_) {
    if (!request.isEmpty()) ClosePortalRequest(bus_, request);
    return;
  }
  if (!request.isEmpty() || descriptor.isValid())
    owner_->Granted(source_, bus_, request, descriptor);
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
  DesktopBus::Instance().Connect(
      source == Source::Portal ? DesktopBus::Bus::Session : DesktopBus::Bus::System,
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

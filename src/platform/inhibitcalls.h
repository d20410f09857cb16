#pragma once
// The sleep inhibitor's helper (platform/inhibit.cpp only): one asynchronous inhibit call to the
// desktop portal.

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>

#include "platform/inhibit.h"

namespace pelmora::platform {

// One inhibit call and its answer. It lives on its own, not as a child of the inhibitor: an
// answer that comes after the inhibitor is gone still arrives here, and a grant is then let go
// at once (the portal's request is closed).
class InhibitCall : public QObject {
  Q_OBJECT
 public:
  InhibitCall(SleepInhibitor* owner, SleepInhibitor::Source source, const QDBusConnection& bus);
  // Sends `call`; its answer, whichever it is, is taken once, and the call then deletes itself.
  void Send(const QDBusMessage& call);

 public slots:
  void Answered(const QDBusMessage& reply);
  void Failed(const QDBusError& error);

 private:
  QPointer<SleepInhibitor> owner_;
  SleepInhibitor::Source source_;
  QDBusConnection bus_;
  bool done_ = false;
};

}  // namespace pelmora::platform

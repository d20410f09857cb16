#pragma once
// Keeping the computer awake: an inhibitor of suspend and of idle, taken from the desktop portal
// (org.freedesktop.portal.Inhibit on the session bus) or, where the session has none, from the
// login manager (org.freedesktop.login1.Manager.Inhibit on the system bus). With neither there
// is nothing to take and nothing is said.
//
// Holds nest: the first hold asks for the inhibitor, the last one to end lets it go. Nothing here
// ever waits on D-Bus on the event thread: the session bus is connected on DesktopBus's worker
// thread, the system bus on a connection and a thread of its own (platform/loginmanager.h); a
// bus that does not answer holds those threads, never the window, nor the program's end. Every
// call is asynchronous, and a grant that comes after the last hold has ended, or after the
// inhibitor is gone, is let go as soon as it arrives.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

namespace pelmora::platform {

class SleepInhibitor : public QObject {
  Q_OBJECT
 public:
  // `who` names the program, `why` tells what it is doing; the desktop may show both.
  SleepInhibitor(QString who, QString why, QObject* parent = nullptr);
  // Lets go of whatever is held.
  ~SleepInhibitor() override;
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // One hold for as long as it lives; harmless when the inhibitor is gone first, and nothing
  // at all without an inhibitor.
  class Hold {
   public:
    explicit Hold(SleepInhibitor* inhibitor);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    QPointer<SleepInhibitor> inhibitor_;
  };

  void Take();
  void Release();
  int holds() const { return holds_; }

  // Where an inhibitor is asked for and from whom.
  enum class Source { Portal, LoginManager };

  // Called by the portal's call this inhibitor made (internal).
  void Granted(const QDBusConnection& bus, const QString& request);
  void Refused(Source source);

 private:
  void Ask(Source source);
  void AskPortal(const QDBusConnection& bus);
  // The login manager's answer: its inhibitor's descriptor, or -1.
  void LoginManagerAnswered(int descriptor);
  void LetGo();

  QString who_, why_;
  int holds_ = 0;
  // A request is under way (a bus being connected or a call waiting for its answer).
  bool asking_ = false;
  // What has been granted: the portal's request handle on its bus, or the login manager's
  // descriptor (closed to let go).
  QDBusConnection portalBus_{QString()};
  QString portalRequest_;
  int loginDescriptor_ = -1;
};

}  // namespace pelmora::platform

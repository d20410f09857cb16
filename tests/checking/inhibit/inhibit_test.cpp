// Keeping the computer awake during a query run, against a desktop portal and a login manager of
// the test's own: two private dbus-daemons, one as the session bus and one as the system bus
// (reached through DBUS_SYSTEM_BUS_ADDRESS), with fake services on connections of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "checking/window/querywindow.h"
#include "platform/inhibit.h"
#include "platform/wait.h"
#include "support/loopback_server.h"
#include "support/private_bus.h"
#include "support/windowonloopback.h"

using namespace pelmora;
using pelmora::testing::DBusDaemon;
using pelmora::testing::SpinUntil;
using pelmora::testing::WindowOnLoopback;

namespace {

const QString kReason = QString::fromUtf8("正在查询号码");

// The request object the portal hands out for one inhibitor; closing it ends the inhibitor.
class FakePortalRequest : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
 public:
  bool closed = false;
 public slots:
  void Close() { closed = true; }
};

// org.freedesktop.portal.Inhibit: records every call and keeps its request objects.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
 public:
  struct Call {
    QString window;
    uint flags;
    QVariantMap options;
  };
  explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}
  std::vector<Call> calls;
  // Runs as each call comes in, before it is answered.
  std::function<void()> onInhibit;
  std::vector<std::unique_ptr<FakePortalRequest>> requests;
  // Inhibitors granted and not closed.
  int Held() const {
    int n = 0;
    for (const auto& r : requests) n += r->closed ? 0 : 1;
    return n;
  }
  int Closed() const { return static_cast<int>(requests.size()) - Held(); }

 public slots:
  QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options) {
    calls.push_back({window, flags, options});
    if (onInhibit) onInhibit();
    const QString path =
        QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t%1").arg(requests.size());
    requests.push_back(std::make_unique<FakePortalRequest>());
    bus_.registerObject(path, requests.back().get(), QDBusConnection::ExportAllSlots);
    return QDBusObjectPath(path);
  }

 private:
  QDBusConnection bus_;
};

// org.freedesktop.login1.Manager: hands out the writing end of a pipe for every inhibitor and
// keeps the reading end, which reports a hang-up once every copy of the writing end is closed.
class FakeLoginManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  struct Call {
    QString what, who, why, mode;
  };
  ~FakeLoginManager() override {
    for (int fd : readEnds) ::close(fd);
  }
  std::vector<Call> calls;
  // Runs as each call comes in, before it is answered.
  std::function<void()> onInhibit;
  std::vector<int> readEnds;
  int Held() const {
    int n = 0;
    for (int fd : readEnds) {
      pollfd p{fd, POLLIN, 0};
      n += ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) ? 0 : 1;
    }
    return n;
  }
  int Closed() const { return static_cast<int>(readEnds.size()) - Held(); }

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode) {
    calls.push_back({what, who, why, mode});
    if (onInhibit) onInhibit();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    readEnds.push_back(ends[0]);
    QDBusUnixFileDescriptor writing(ends[1]);  // a copy of its own
    ::close(ends[1]);
    return writing;
  }
};

// A service that owns the portal's name but offers no inhibitor (its calls fail).
class Bare : public QObject {
  Q_OBJECT
};

enum class Services { Portal, PortalWithoutInhibitor, LoginManagerOnly, Neither };

std::string Name(Services services) {
  switch (services) {
    case Services::Portal:
      return "Portal";
    case Services::PortalWithoutInhibitor:
      return "PortalWithoutInhibitor";
    case Services::LoginManagerOnly:
      return "LoginManagerOnly";
    case Services::Neither:
      return "Neither";
  }
  return {};
}
void PrintTo(Services services, std::ostream* out) { *out << Name(services); }

}  // namespace

// The two buses, started once for the whole test program before anything connects to them: a
// process reads the bus addresses from its environment once, at its first connection.
class Buses : public ::testing::Environment {
 public:
  void SetUp() override {
    session = std::make_unique<DBusDaemon>();
    system = std::make_unique<DBusDaemon>();
    ASSERT_TRUE(session->Start()) << "dbus-daemon did not start";
    ASSERT_TRUE(system->Start()) << "dbus-daemon did not start";
    qputenv("DBUS_SESSION_BUS_ADDRESS", session->address().toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", system->address().toUtf8());
  }
  void TearDown() override {
    session.reset();
    system.reset();
  }
  static inline std::unique_ptr<DBusDaemon> session, system;
};
[[maybe_unused]] ::testing::Environment* const kBuses =
    ::testing::AddGlobalTestEnvironment(new Buses);

class InhibitTest : public WindowOnLoopback {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Buses::session && !Buses::session->address().isEmpty());
    ConnectChannels();
    if (HasFatalFailure()) return;
    // Every request is refused at once: the run goes on, and no row is written.
    service.command.onData = [this](const std::string& request) {
      requests.push_back(request);
      portalHeld.push_back(portal ? portal->Held() : 0);
      loginHeld.push_back(login ? login->Held() : 0);
      if (onRequest) onRequest();
      return std::string("{\"code\":3,\"msg\":\"busy\"}");
    };
    NewWindow(/*desktop=*/true);
  }
  void TearDown() override {
    WindowOnLoopback::TearDown();
    portal.reset();
    bare.reset();
    login.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-session"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-system"));
  }

  void Offer(Services services) {
    QDBusConnection sessionBus =
        QDBusConnection::connectToBus(Buses::session->address(), QStringLiteral("fake-session"));
    QDBusConnection systemBus =
        QDBusConnection::connectToBus(Buses::system->address(), QStringLiteral("fake-system"));
    ASSERT_TRUE(sessionBus.isConnected() && systemBus.isConnected());
    if (services == Services::Portal) {
      portal = std::make_unique<FakePortal>(sessionBus);
      ASSERT_TRUE(sessionBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                            portal.get(), QDBusConnection::ExportAllSlots));
    }
    if (services == Services::PortalWithoutInhibitor) {
      bare = std::make_unique<Bare>();
      ASSERT_TRUE(sessionBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                            bare.get(), QDBusConnection::ExportAllSlots));
    }
    if (services == Services::Portal || services == Services::PortalWithoutInhibitor) {
      ASSERT_TRUE(sessionBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    if (services == Services::Portal || services == Services::PortalWithoutInhibitor ||
        services == Services::LoginManagerOnly) {
      login = std::make_unique<FakeLoginManager>();
      ASSERT_TRUE(systemBus.registerObject(QStringLiteral("/org/freedesktop/login1"), login.get(),
                                           QDBusConnection::ExportAllSlots));
      ASSERT_TRUE(systemBus.registerService(QStringLiteral("org.freedesktop.login1")));
    }
  }
  void Import(int numbers) {
    std::string bytes;
    for (int i = 0; i < numbers; ++i) bytes += "1380013800" + std::to_string(i) + "\r\n";
    ImportBytes(bytes);
  }
  void OnInhibit(const std::function<void()>& f) {
    if (portal) portal->onInhibit = f;
    if (login) login->onInhibit = f;
  }
  int Held() const { return (portal ? portal->Held() : 0) + (login ? login->Held() : 0); }
  int Closed() const { return (portal ? portal->Closed() : 0) + (login ? login->Closed() : 0); }
  size_t Calls() const {
    return (portal ? portal->calls.size() : 0) + (login ? login->calls.size() : 0);
  }

  std::unique_ptr<FakePortal> portal;
  std::unique_ptr<Bare> bare;
  std::unique_ptr<FakeLoginManager> login;
  // Per request as it reached the service: the request, and the inhibitors held then.
  std::vector<std::string> requests;
  std::vector<int> portalHeld, loginHeld;
  std::function<void()> onRequest;
  platform::ScopedWaitScale fast{0.25};
};

class InhibitDuringRunTest : public InhibitTest, public ::testing::WithParamInterface<Services> {};

// From the first query to the end of the run, one inhibitor of suspend and idle is held by the
// portal where the session has one, else by the login manager; with neither the run is as ever.
TEST_P(InhibitDuringRunTest, HeldThroughTheRunAndLetGoAfterIt) {
  const Services services = GetParam();
  Offer(services);
  Import(4);
  QTest::qWait(50);
  EXPECT_EQ(Calls(), 0u);  // nothing before the run

  QTest::mouseClick(window->按钮1, Qt::LeftButton);  // returns when the run is over

  ASSERT_EQ(requests.size(), 4u);
  const bool byPortal = services == Services::Portal;
  const bool byLogin =
      services == Services::PortalWithoutInhibitor || services == Services::LoginManagerOnly;
  // Held from the first query on, and still at the last one.
  EXPECT_EQ(portalHeld.back(), byPortal ? 1 : 0);
  EXPECT_EQ(loginHeld.back(), byLogin ? 1 : 0);
  // Let go after the last: once, and never taken again.
  ASSERT_TRUE(SpinUntil([&] { return Held() == 0; }));
  QTest::qWait(100);
  EXPECT_EQ(Held(), 0);
  EXPECT_EQ(Calls(), byPortal || byLogin ? 1u : 0u);
  EXPECT_EQ(Closed(), byPortal || byLogin ? 1 : 0);
  if (byPortal) {
    ASSERT_EQ(portal->calls.size(), 1u);
    EXPECT_EQ(portal->calls[0].window, QString());
    EXPECT_EQ(portal->calls[0].flags, 12u);  // suspend and idle
    EXPECT_EQ(portal->calls[0].options.value(QStringLiteral("reason")).toString(), kReason);
  }
  if (login) {
    EXPECT_EQ(login->calls.size(), byLogin ? 1u : 0u);
  }
  if (byLogin) {
    ASSERT_EQ(login->calls.size(), 1u);
    EXPECT_EQ(login->calls[0].what, QStringLiteral("sleep:idle"));
    EXPECT_EQ(login->calls[0].who, QStringLiteral("Pelmora"));
    EXPECT_EQ(login->calls[0].why, kReason);
    EXPECT_EQ(login->calls[0].mode, QStringLiteral("block"));
  }
}

INSTANTIATE_TEST_SUITE_P(Services, InhibitDuringRunTest,
                         ::testing::Values(Services::Portal, Services::PortalWithoutInhibitor,
                                           Services::LoginManagerOnly, Services::Neither),
                         [](const ::testing::TestParamInfo<Services>& info) {
                           return Name(info.param);
                         });

// A click during a run starts a second run inside the first: it takes no second inhibitor, and
// the one held lasts until the outer run has sent its last number.
TEST_F(InhibitTest, SecondClickDuringARunTakesNoSecondInhibitor) {
  Offer(Services::Portal);
  Import(3);
  onRequest = [this] {
    if (requests.size() == 1)
      QTimer::singleShot(0, window, [this] { QTest::mouseClick(window->按钮1, Qt::LeftButton); });
  };
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  ASSERT_EQ(requests.size(), 6u);  // three of the inner run, then the outer run's other two
  EXPECT_EQ(portalHeld.back(), 1);
  ASSERT_TRUE(SpinUntil([&] { return Held() == 0; }));
  QTest::qWait(100);
  EXPECT_EQ(portal->calls.size(), 1u);
  EXPECT_EQ(portal->Closed(), 1);
}

class InhibitWindowClosedTest : public InhibitTest,
                                public ::testing::WithParamInterface<Services> {};

// Closing the window ends the run and lets the inhibitor go.
TEST_P(InhibitWindowClosedTest, ClosingTheWindowDuringARunLetsGo) {
  Offer(GetParam());
  Import(20);
  // The window is closed as soon as the inhibitor is held.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, window, [this] {
    if (Held() > 0) window->close();
  });
  poll.start(5);
  QTest::mouseClick(window->按钮1, Qt::LeftButton);
  poll.stop();
  ASSERT_TRUE(SpinUntil([&] { return window.isNull(); }));
  EXPECT_LT(requests.size(), 20u);
  ASSERT_TRUE(SpinUntil([&] { return Held() == 0; }));
  EXPECT_EQ(Calls(), 1u);
  EXPECT_EQ(Closed(), 1);
}

INSTANTIATE_TEST_SUITE_P(Services, InhibitWindowClosedTest,
                         ::testing::Values(Services::Portal, Services::LoginManagerOnly),
                         [](const ::testing::TestParamInfo<Services>& info) {
                           return Name(info.param);
                         });

class InhibitorTest : public InhibitTest, public ::testing::WithParamInterface<Services> {};

// A hold that ends while its call waits for the answer, or an inhibitor destroyed meanwhile: the
// grant is let go as soon as it arrives.
TEST_P(InhibitorTest, AGrantThatComesAfterTheHoldEndedIsLetGo) {
  Offer(GetParam());
  auto inhibitor = std::make_unique<platform::SleepInhibitor>(QStringLiteral("Pelmora"), kReason);
  auto hold = std::make_unique<platform::SleepInhibitor::Hold>(inhibitor.get());
  OnInhibit([&] { hold.reset(); });
  ASSERT_TRUE(SpinUntil([&] { return Closed() == 1; }));
  EXPECT_EQ(Calls(), 1u);
  EXPECT_EQ(inhibitor->holds(), 0);

  // Taken again: a new inhibitor, held until the last hold ends.
  OnInhibit(nullptr);
  inhibitor->Take();
  inhibitor->Take();
  inhibitor->Release();
  ASSERT_TRUE(SpinUntil([&] { return Held() == 1; }));
  inhibitor->Release();
  ASSERT_TRUE(SpinUntil([&] { return Closed() == 2; }));
  EXPECT_EQ(Calls(), 2u);

  inhibitor->Take();
  OnInhibit([&] { inhibitor.reset(); });
  ASSERT_TRUE(SpinUntil([&] { return Closed() == 3; }));
  EXPECT_EQ(Calls(), 3u);
  EXPECT_EQ(Held(), 0);
}

INSTANTIATE_TEST_SUITE_P(Services, InhibitorTest,
                         ::testing::Values(Services::Portal, Services::LoginManagerOnly),
                         [](const ::testing::TestParamInfo<Services>& info) {
                           return Name(info.param);
                         });

#include "inhibit_test.moc"

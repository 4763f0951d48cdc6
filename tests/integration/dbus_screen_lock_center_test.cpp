// The screen-lock notifications against real buses: the session's private bus for
// the screensavers and a private system bus of our own for logind, with peers
// that own (or only pretend to own) the services' names.
#include "platform/linux/dbus_screen_lock_center.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace hushgate {
namespace {

using Names = std::vector<std::string>;

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "dbus_screen_lock_center_test";
  static char* argv[] = {name, nullptr};
  static auto* instance = new QCoreApplication(argc, argv);
  return *instance;
}

// A system bus of the test's own, on which anyone may own any name.
class PrivateSystemBus : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QString config = dir_.filePath(QStringLiteral("system.conf"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)")
                   .arg(dir_.path())
                   .toUtf8());
    file.close();
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({"--config-file=" + config, "--nofork", "--print-address=1"});
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    ASSERT_TRUE(daemon_.waitForStarted());
    QDeadlineTimer limit(10000);
    while (!daemon_.canReadLine() && !limit.hasExpired()) daemon_.waitForReadyRead(100);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty()) << daemon_.readAllStandardError().toStdString();
    // The program's system bus connection follows this variable.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8().constData(), 1);
  }
  void TearDown() override {
    daemon_.terminate();
    daemon_.waitForFinished();
  }
  static QString address() { return address_; }

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  static inline QString address_;
};

[[maybe_unused]] auto* const kSystemBus = ::testing::AddGlobalTestEnvironment(new PrivateSystemBus);

// Dispatches events until `done` holds; the limit only keeps a broken run from hanging.
bool processUntil(const std::function<bool()>& done) {
  QDeadlineTimer limit(20000);
  while (!done() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

void roundTrip(const QDBusConnection& bus) {
  QDBusMessage reply = bus.call(
      QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// Makes sure that whatever `sender` sent has reached the program and been
// dispatched: the bus handles each connection's messages in order, so after a
// round trip of the sender and then one of the listening connection, every
// signal routed to the listener is already queued in front of that reply.
void settle(const QDBusConnection& sender, const QDBusConnection& listener) {
  roundTrip(sender);
  roundTrip(listener);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A peer on a bus: its own connection, optionally owning a name.
class Peer {
 public:
  // On the session bus when `address` is empty.
  explicit Peer(const QString& address, const QString& ownedName = QString())
      : name_(QStringLiteral("peer-%1").arg(++count_)) {
    connection_ = std::make_unique<QDBusConnection>(
        address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)
                          : QDBusConnection::connectToBus(address, name_));
    EXPECT_TRUE(connection_->isConnected());
    if (!ownedName.isEmpty()) {
      EXPECT_TRUE(connection_->registerService(ownedName)) << ownedName.toStdString();
    }
  }
  ~Peer() { leave(); }
  void leave() {
    if (!connection_) return;
    connection_.reset();
    QDBusConnection::disconnectFromBus(name_);
  }
  QDBusConnection& bus() { return *connection_; }
  void signal(const QString& path, const QString& interface, const QString& member, const QVariantList& args = {}) {
    QDBusMessage message = QDBusMessage::createSignal(path, interface, member);
    message.setArguments(args);
    ASSERT_TRUE(connection_->send(message));
  }

 private:
  QString name_;
  std::unique_ptr<QDBusConnection> connection_;
  static inline int count_ = 0;
};

class Recorder {
 public:
  explicit Recorder(DistributedNotificationCenter& center) {
    for (const std::string& name : {kScreenIsLockedNotification, kScreenIsUnlockedNotification,
                                    kScreensaverDidStartNotification, kScreensaverDidStopNotification}) {
      center.addObserver(
          this, name, [this](const std::string& posted) { names.push_back(posted); },
          NotificationSuspensionBehavior::DeliverImmediately);
    }
  }
  bool waitFor(const Names& expected) {
    return processUntil([&] { return names.size() >= expected.size(); }) && names == expected;
  }
  Names names;
};

// ---- Screensavers on the session bus ----

class ScreensaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside scripts/test-session.sh";
  }
  QDBusConnection session() { return QDBusConnection::sessionBus(); }
  void settleFrom(Peer& peer) { settle(peer.bus(), session()); }
  static void activeChanged(Peer& peer, const QString& path, const QString& interface, bool active) {
    peer.signal(path, interface, QStringLiteral("ActiveChanged"), {active});
  }
};

struct Screensaver {
  const char* label;
  const char* service;
  const char* path;
  bool ownerBeforeCenter;  // the screensaver runs before the program starts
};

void PrintTo(const Screensaver& c, std::ostream* os) { *os << c.label; }

class ScreensaverOwnerTest : public ScreensaverTest, public ::testing::WithParamInterface<Screensaver> {};

TEST_P(ScreensaverOwnerTest, OwnerStartsAndStopsTheScreensaver) {
  const QString service = GetParam().service;
  const QString path = GetParam().path;
  std::unique_ptr<Peer> owner;
  if (GetParam().ownerBeforeCenter) owner = std::make_unique<Peer>(QString(), service);
  DbusScreenLockCenter center;
  Recorder recorder(center);
  if (!owner) owner = std::make_unique<Peer>(QString(), service);

  activeChanged(*owner, path, service, true);
  EXPECT_TRUE(recorder.waitFor({kScreensaverDidStartNotification})) << testing::PrintToString(recorder.names);
  activeChanged(*owner, path, service, false);
  EXPECT_TRUE(recorder.waitFor({kScreensaverDidStartNotification, kScreensaverDidStopNotification}))
      << testing::PrintToString(recorder.names);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, ScreensaverOwnerTest,
    ::testing::Values(Screensaver{"Freedesktop", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", false},
                      Screensaver{"FreedesktopShortPath", "org.freedesktop.ScreenSaver", "/ScreenSaver", true},
                      Screensaver{"Gnome", "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", false},
                      Screensaver{"GnomeRunningFirst", "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", true},
                      Screensaver{"Xfce", "org.xfce.ScreenSaver", "/org/xfce/ScreenSaver", false},
                      Screensaver{"Mate", "org.mate.ScreenSaver", "/org/mate/ScreenSaver", true},
                      Screensaver{"Cinnamon", "org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ScreensaverTest, SignalsFromNonOwnersChangeNothing) {
  const QString freedesktop = QStringLiteral("org.freedesktop.ScreenSaver");
  const QString xfce = QStringLiteral("org.xfce.ScreenSaver");
  const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
  DbusScreenLockCenter center;
  Recorder recorder(center);
  Peer owner(QString(), freedesktop);
  Peer stranger{QString()};

  activeChanged(stranger, path, freedesktop, true);
  settleFrom(stranger);
  EXPECT_EQ(recorder.names, Names{}) << "a start from a peer that owns no screensaver name";

  activeChanged(owner, path, freedesktop, true);
  ASSERT_TRUE(recorder.waitFor({kScreensaverDidStartNotification}));

  activeChanged(stranger, path, freedesktop, false);
  settleFrom(stranger);
  EXPECT_EQ(recorder.names, Names{kScreensaverDidStartNotification}) << "a forged stop";

  // Claiming a screensaver name nobody owns gives no say over another's state.
  Peer claimant(QString(), xfce);
  activeChanged(claimant, path, freedesktop, false);
  activeChanged(claimant, QStringLiteral("/org/xfce/ScreenSaver"), xfce, false);
  activeChanged(claimant, QStringLiteral("/org/xfce/ScreenSaver"), xfce, true);
  activeChanged(claimant, QStringLiteral("/org/xfce/ScreenSaver"), xfce, false);
  settleFrom(claimant);
  EXPECT_EQ(recorder.names, Names{kScreensaverDidStartNotification}) << "a stop through a claimed name";

  activeChanged(owner, path, freedesktop, false);
  EXPECT_TRUE(recorder.waitFor({kScreensaverDidStartNotification, kScreensaverDidStopNotification}));
}

TEST_F(ScreensaverTest, CoveredUntilTheLastScreensaverStops) {
  DbusScreenLockCenter center;
  Recorder recorder(center);
  Peer gnome(QString(), QStringLiteral("org.gnome.ScreenSaver"));
  Peer freedesktop(QString(), QStringLiteral("org.freedesktop.ScreenSaver"));

  activeChanged(gnome, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", true);
  ASSERT_TRUE(recorder.waitFor({kScreensaverDidStartNotification}));
  activeChanged(freedesktop, "/ScreenSaver", "org.freedesktop.ScreenSaver", true);
  // Signals from two connections have no order between them on the bus: the
  // second screensaver's start must have arrived before the first one stops.
  settleFrom(freedesktop);
  activeChanged(gnome, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", false);
  activeChanged(gnome, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", false);
  settleFrom(gnome);
  settleFrom(freedesktop);
  EXPECT_EQ(recorder.names, Names{kScreensaverDidStartNotification});

  activeChanged(freedesktop, "/ScreenSaver", "org.freedesktop.ScreenSaver", false);
  EXPECT_TRUE(recorder.waitFor({kScreensaverDidStartNotification, kScreensaverDidStopNotification}));
}

TEST_F(ScreensaverTest, AScreensaverThatQuitsNoLongerCovers) {
  DbusScreenLockCenter center;
  Recorder recorder(center);
  Peer owner(QString(), QStringLiteral("org.mate.ScreenSaver"));
  activeChanged(owner, "/org/mate/ScreenSaver", "org.mate.ScreenSaver", true);
  ASSERT_TRUE(recorder.waitFor({kScreensaverDidStartNotification}));
  owner.leave();
  EXPECT_TRUE(recorder.waitFor({kScreensaverDidStartNotification, kScreensaverDidStopNotification}));
}

TEST_F(ScreensaverTest, ObserversGetTheNamesTheyAskedForUntilRemoved) {
  DbusScreenLockCenter center;
  Names starts, stops;
  int first = 0, second = 0;
  center.addObserver(
      &first, kScreensaverDidStartNotification, [&](const std::string& n) { starts.push_back(n); },
      NotificationSuspensionBehavior::DeliverImmediately);
  center.addObserver(
      &first, kScreensaverDidStopNotification, [&](const std::string& n) { stops.push_back(n); },
      NotificationSuspensionBehavior::DeliverImmediately);
  center.addObserver(
      &second, kScreensaverDidStopNotification, [&](const std::string& n) { stops.push_back(n); },
      NotificationSuspensionBehavior::DeliverImmediately);
  Peer owner(QString(), QStringLiteral("org.cinnamon.ScreenSaver"));
  auto toggle = [&](bool active) {
    activeChanged(owner, "/org/cinnamon/ScreenSaver", "org.cinnamon.ScreenSaver", active);
  };

  toggle(true);
  toggle(false);
  ASSERT_TRUE(processUntil([&] { return stops.size() == 2; }));
  EXPECT_EQ(starts, Names{kScreensaverDidStartNotification});

  center.removeObserver(&first);
  toggle(true);
  toggle(false);
  ASSERT_TRUE(processUntil([&] { return stops.size() == 3; }));
  settleFrom(owner);
  EXPECT_EQ(starts.size(), 1u) << "a removed observer hears nothing more";
  EXPECT_EQ(stops.size(), 3u);
}

TEST_F(ScreensaverTest, WorksWithoutASystemBus) {
  QDBusConnection absent = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "absent");
  ASSERT_FALSE(absent.isConnected());
  DbusScreenLockCenter center(session(), absent);
  Recorder recorder(center);
  Peer owner(QString(), QStringLiteral("org.freedesktop.ScreenSaver"));
  activeChanged(owner, "/ScreenSaver", "org.freedesktop.ScreenSaver", true);
  EXPECT_TRUE(recorder.waitFor({kScreensaverDidStartNotification}));
}

// ---- logind on the system bus ----

// The part of logind's manager the program asks: which session is ours.
class FakeLogindManager : public QDBusVirtualObject {
 public:
  FakeLogindManager(QString knownId, QString pathById, QString pathByPid)
      : knownId_(std::move(knownId)), pathById_(std::move(pathById)), pathByPid_(std::move(pathByPid)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QStringLiteral("org.freedesktop.login1.Manager")) return false;
    QString call = message.member();
    QDBusMessage reply;
    if (message.member() == QStringLiteral("GetSession")) {
      const QString id = message.arguments().value(0).toString();
      call += " " + id;
      reply = id == knownId_ ? message.createReply(QVariant::fromValue(QDBusObjectPath(pathById_)))
                             : message.createErrorReply("org.freedesktop.login1.NoSuchSession", "No session " + id);
    } else if (message.member() == QStringLiteral("GetSessionByPID")) {
      call += " " + QString::number(message.arguments().value(0).toUInt());
      reply = message.createReply(QVariant::fromValue(QDBusObjectPath(pathByPid_)));
    } else {
      return false;
    }
    connection.send(reply);
    QMutexLocker lock(&mutex_);
    calls_ << call;
    return true;
  }
  QStringList calls() const {
    QMutexLocker lock(&mutex_);
    return calls_;
  }

 private:
  const QString knownId_, pathById_, pathByPid_;
  mutable QMutex mutex_;
  QStringList calls_;
};

struct SessionLookup {
  const char* label;
  const char* sessionId;  // XDG_SESSION_ID, or none
  QStringList expectedCalls;
  const char* sessionPath;
};

void PrintTo(const SessionLookup& c, std::ostream* os) { *os << c.label; }

class LogindTest : public ::testing::TestWithParam<SessionLookup> {
 protected:
  void SetUp() override {
    app();
    if (GetParam().sessionId) {
      setenv("XDG_SESSION_ID", GetParam().sessionId, 1);
    } else {
      unsetenv("XDG_SESSION_ID");
    }
    logind_ = std::make_unique<Peer>(PrivateSystemBus::address(), kLogind);
    // Answers in a thread of its own, as a separate process would, whatever the test's thread waits for.
    manager_ = new FakeLogindManager("c7", kByIdPath, kByPidPath);
    managerThread_.start();
    manager_->moveToThread(&managerThread_);
    ASSERT_TRUE(logind_->bus().registerVirtualObject("/org/freedesktop/login1", manager_));
  }
  void TearDown() override {
    logind_.reset();
    managerThread_.quit();
    managerThread_.wait();
    delete manager_;
    unsetenv("XDG_SESSION_ID");
  }
  QStringList expectedCalls() const {
    QStringList calls = GetParam().expectedCalls;
    for (QString& call : calls) call.replace("$PID", QString::number(getpid()));
    return calls;
  }
  void settleFrom(Peer& peer) { settle(peer.bus(), QDBusConnection::systemBus()); }
  static void lockedHint(Peer& peer, const QString& path, bool locked) {
    peer.signal(path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                {kSession, QVariantMap{{"LockedHint", locked}}, QStringList{}});
  }

  static inline const QString kByIdPath = QStringLiteral("/org/freedesktop/login1/session/c7");
  static inline const QString kByPidPath = QStringLiteral("/org/freedesktop/login1/session/_32");
  std::unique_ptr<Peer> logind_;
  FakeLogindManager* manager_ = nullptr;
  QThread managerThread_;
};

TEST_P(LogindTest, OnlyLogindLocksAndUnlocksOurSession) {
  DbusScreenLockCenter center;
  Recorder recorder(center);
  ASSERT_TRUE(processUntil([&] { return manager_->calls().size() >= expectedCalls().size(); }));
  EXPECT_EQ(manager_->calls(), expectedCalls());
  const QString ours = GetParam().sessionPath;
  const QString other = QStringLiteral("/org/freedesktop/login1/session/c99");
  Peer stranger(PrivateSystemBus::address());

  // logind answered before it signals, so the session is known by now.
  logind_->signal(ours, kSession, "Lock");
  ASSERT_TRUE(recorder.waitFor({kScreenIsLockedNotification}));

  stranger.signal(ours, kSession, "Unlock");
  lockedHint(stranger, ours, false);
  settleFrom(stranger);
  logind_->signal(other, kSession, "Unlock");
  lockedHint(*logind_, other, false);
  lockedHint(*logind_, ours, true);  // the sync marker: it must be the next one seen
  ASSERT_TRUE(recorder.waitFor({kScreenIsLockedNotification, kScreenIsLockedNotification}))
      << "an unlock from a stranger or for another session: " << testing::PrintToString(recorder.names);

  lockedHint(*logind_, ours, false);
  logind_->signal(ours, kSession, "Lock");
  logind_->signal(ours, kSession, "Unlock");
  EXPECT_TRUE(recorder.waitFor({kScreenIsLockedNotification, kScreenIsLockedNotification, kScreenIsUnlockedNotification,
                                kScreenIsLockedNotification, kScreenIsUnlockedNotification}))
      << testing::PrintToString(recorder.names);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, LogindTest,
    ::testing::Values(SessionLookup{"ById", "c7", {"GetSession c7"}, "/org/freedesktop/login1/session/c7"},
                      SessionLookup{"ByPid", nullptr, {"GetSessionByPID $PID"}, "/org/freedesktop/login1/session/_32"},
                      SessionLookup{"UnknownIdFallsBackToPid",
                                    "c8",
                                    {"GetSession c8", "GetSessionByPID $PID"},
                                    "/org/freedesktop/login1/session/_32"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace hushgate

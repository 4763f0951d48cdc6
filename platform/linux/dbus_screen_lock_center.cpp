#include "platform/linux/dbus_screen_lock_center.h"

#include <unistd.h>

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QMetaType>
#include <algorithm>
#include <utility>

#include "platform/linux/log_categories.h"

namespace hushgate {
namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Each desktop's screensaver sends ActiveChanged on an interface named like its
// service; KDE's and others' use the freedesktop one, on more than one path.
const QStringList kScreensavers = {
    QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
    QStringLiteral("org.xfce.ScreenSaver"),        QStringLiteral("org.mate.ScreenSaver"),
    QStringLiteral("org.cinnamon.ScreenSaver"),
};

}  // namespace

DbusScreenLockCenter::DbusScreenLockCenter()
    : DbusScreenLockCenter(QDBusConnection::sessionBus(), QDBusConnection::systemBus()) {}

DbusScreenLockCenter::DbusScreenLockCenter(QDBusConnection sessionBus, QDBusConnection systemBus)
    : sessionBus_(std::move(sessionBus)), systemBus_(std::move(systemBus)) {
  // Naming the service lets the bus route only its owner's signals to us; the
  // slots still compare the sender with the owner they track themselves.
  if (sessionBus_.isConnected()) {
    for (const QString& name : kScreensavers) {
      sessionBus_.connect(name, QString(), name, QStringLiteral("ActiveChanged"), this,
                          SLOT(screensaverActiveChanged(bool, QDBusMessage)));
    }
    trackOwners(sessionBus_, kScreensavers, sessionOwners_, SLOT(sessionBusOwnerChanged(QString, QString, QString)));
  }
  // Without a system bus (a container, a minimal session) there is just no logind.
  if (systemBus_.isConnected()) {
    // Subscribed before the session is known, so that nothing sent after logind
    // answered the lookup can slip past; messages of other sessions are dropped.
    systemBus_.connect(kLogindService, QString(), kLogindSession, QStringLiteral("Lock"), this,
                       SLOT(logindLock(QDBusMessage)));
    systemBus_.connect(kLogindService, QString(), kLogindSession, QStringLiteral("Unlock"), this,
                       SLOT(logindUnlock(QDBusMessage)));
    systemBus_.connect(kLogindService, QString(), kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                       SLOT(logindPropertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    trackOwners(systemBus_, {kLogindService}, systemOwners_, SLOT(systemBusOwnerChanged(QString, QString, QString)));
    if (!systemOwners_.value(kLogindService).isEmpty()) findSession();
  }
}

// Watches the owners first and asks for the current ones after, so that no change
// falls between; a later change arrives after the answer and overrides it.
void DbusScreenLockCenter::trackOwners(QDBusConnection& bus, const QStringList& names, QHash<QString, QString>& owners,
                                       const char* ownerChangedSlot) {
  auto* watcher = new QDBusServiceWatcher(this);
  watcher->setConnection(bus);
  watcher->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  watcher->setWatchedServices(names);
  connect(watcher, SIGNAL(serviceOwnerChanged(QString, QString, QString)), this, ownerChangedSlot);

  std::vector<std::pair<QString, QDBusPendingCall>> calls;
  for (const QString& name : names) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetNameOwner"));
    call << name;
    calls.emplace_back(name, bus.asyncCall(call));
  }
  for (auto& [name, call] : calls) {
    QDBusPendingReply<QString> reply = call;
    reply.waitForFinished();
    owners.insert(name, reply.isValid() ? reply.value() : QString());
  }
}

void DbusScreenLockCenter::findSession() { lookUpSession(!qEnvironmentVariableIsEmpty("XDG_SESSION_ID")); }

void DbusScreenLockCenter::lookUpSession(bool byId) {
  QDBusMessage call;
  if (byId) {
    call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, QStringLiteral("GetSession"));
    call << qEnvironmentVariable("XDG_SESSION_ID");
  } else {
    call =
        QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, QStringLiteral("GetSessionByPID"));
    call << static_cast<uint>(getpid());
  }
  auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(call), this);
  watcher->setProperty("byId", byId);
  connect(watcher, SIGNAL(finished(QDBusPendingCallWatcher*)), this, SLOT(sessionFound(QDBusPendingCallWatcher*)));
}

void DbusScreenLockCenter::sessionFound(QDBusPendingCallWatcher* call) {
  call->deleteLater();
  QDBusPendingReply<QDBusObjectPath> reply = *call;
  if (reply.isValid() && !reply.value().path().isEmpty()) {
    sessionPath_ = reply.value().path();
  } else if (call->property("byId").toBool()) {
    // A session id that logind does not know (inherited from another session):
    // the session this process belongs to is the one that locks.
    lookUpSession(false);
  }
}

bool DbusScreenLockCenter::fromLogindSession(const QDBusMessage& message) const {
  const QString owner = systemOwners_.value(kLogindService);
  if (owner.isEmpty() || message.service() != owner) {
    // Only logind may lock the session; another sender is somebody's mistake or a forgery.
    qCWarning(lcSession).noquote() << "dropped" << message.member() << "on" << message.path() << "from"
                                   << message.service() << "which is not" << kLogindService;
    return false;
  }
  // Another session's lock is not this one's: no diagnostic, it is normal on a shared machine.
  return !sessionPath_.isEmpty() && message.path() == sessionPath_;
}

void DbusScreenLockCenter::logindLock(const QDBusMessage& message) {
  if (fromLogindSession(message)) post(kScreenIsLockedNotification);
}

void DbusScreenLockCenter::logindUnlock(const QDBusMessage& message) {
  if (fromLogindSession(message)) post(kScreenIsUnlockedNotification);
}

void DbusScreenLockCenter::logindPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                   const QStringList&, const QDBusMessage& message) {
  if (interface != kLogindSession || !fromLogindSession(message)) return;
  const auto hint = changed.constFind(QStringLiteral("LockedHint"));
  if (hint == changed.constEnd()) return;
  if (hint->metaType().id() != QMetaType::Bool) {
    qCWarning(lcSession) << "dropped a LockedHint that is not a boolean:" << hint->metaType().name();
    return;
  }
  post(hint->toBool() ? kScreenIsLockedNotification : kScreenIsUnlockedNotification);
}

void DbusScreenLockCenter::screensaverActiveChanged(bool active, const QDBusMessage& message) {
  const QString source = message.interface();
  const QString owner = sessionOwners_.value(source);
  if (owner.isEmpty() || message.service() != owner) {
    qCWarning(lcSession).noquote() << "dropped ActiveChanged of" << source << "from" << message.service()
                                   << "which does not own" << source;
    return;
  }
  setScreensaverActive(source, active);
}

void DbusScreenLockCenter::sessionBusOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
  sessionOwners_.insert(name, newOwner);
  // A screensaver that went away no longer covers the screen; one that merely
  // passed its name on keeps its state until the new owner says otherwise.
  if (newOwner.isEmpty()) setScreensaverActive(name, false);
}

void DbusScreenLockCenter::systemBusOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
  systemOwners_.insert(name, newOwner);
  if (name == kLogindService && !newOwner.isEmpty() && sessionPath_.isEmpty()) findSession();
}

void DbusScreenLockCenter::setScreensaverActive(const QString& source, bool active) {
  const bool wasActive = !activeScreensavers_.isEmpty();
  if (active) {
    activeScreensavers_.insert(source);
  } else {
    activeScreensavers_.remove(source);
  }
  const bool isActive = !activeScreensavers_.isEmpty();
  if (!wasActive && isActive) post(kScreensaverDidStartNotification);
  if (wasActive && !isActive) post(kScreensaverDidStopNotification);
}

void DbusScreenLockCenter::addObserver(const void* observer, const std::string& name,
                                       std::function<void(const std::string& name)> callback,
                                       NotificationSuspensionBehavior) {
  observations_.push_back({observer, name, std::move(callback)});
}

void DbusScreenLockCenter::removeObserver(const void* observer) {
  std::erase_if(observations_, [observer](const Observation& o) { return o.observer == observer; });
}

void DbusScreenLockCenter::post(const std::string& name) {
  // A callback may add or remove observers: deliver to those registered now.
  std::vector<std::function<void(const std::string&)>> callbacks;
  for (const Observation& o : observations_) {
    if (o.name == name) callbacks.push_back(o.callback);
  }
  for (auto& callback : callbacks) callback(name);
}

}  // namespace hushgate

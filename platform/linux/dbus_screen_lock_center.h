#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <string>
#include <vector>

#include "platform/distributed_notification_center.h"

class QDBusPendingCallWatcher;

namespace hushgate {

// The screen-lock and screensaver notifications of the desktop, from D-Bus: the
// screensavers' ActiveChanged on the session bus and logind's session lock on the
// system bus. A signal counts only when it comes from the process that owns the
// service's name at that moment, so no other client can forge an unlock.
class DbusScreenLockCenter : public QObject, public DistributedNotificationCenter {
  Q_OBJECT

 public:
  // Listens on the user's session bus and the system bus.
  DbusScreenLockCenter();
  // Listens on the given buses; a system bus that is not connected leaves logind out.
  DbusScreenLockCenter(QDBusConnection sessionBus, QDBusConnection systemBus);

  void addObserver(const void* observer, const std::string& name, std::function<void(const std::string& name)> callback,
                   NotificationSuspensionBehavior behavior) override;
  void removeObserver(const void* observer) override;

 private Q_SLOTS:
  void screensaverActiveChanged(bool active, const QDBusMessage& message);
  void sessionBusOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
  void systemBusOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
  void logindLock(const QDBusMessage& message);
  void logindUnlock(const QDBusMessage& message);
  void logindPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated,
                               const QDBusMessage& message);
  void sessionFound(QDBusPendingCallWatcher* call);

 private:
  struct Observation {
    const void* observer;
    std::string name;
    std::function<void(const std::string&)> callback;
  };

  void trackOwners(QDBusConnection& bus, const QStringList& names, QHash<QString, QString>& owners,
                   const char* ownerChangedSlot);
  void findSession();
  void lookUpSession(bool byId);
  bool fromLogindSession(const QDBusMessage& message) const;
  void setScreensaverActive(const QString& source, bool active);
  void post(const std::string& name);

  QDBusConnection sessionBus_;
  QDBusConnection systemBus_;
  QHash<QString, QString> sessionOwners_;  // well-known name -> unique name of its owner
  QHash<QString, QString> systemOwners_;
  QSet<QString> activeScreensavers_;
  QString sessionPath_;  // logind's object of this program's session; empty until known
  std::vector<Observation> observations_;
};

}  // namespace hushgate

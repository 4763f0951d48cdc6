#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "hushgatectl/microphones.h"

class QDBusMessage;
class QDBusServiceWatcher;

namespace hushgatectl {

// A failed call: `notRunning` when nobody holds Hushgate's bus name.
struct Failure {
  bool notRunning = false;
  bool noSuchMicrophone = false;
  // An unlock refused while the screen is locked.
  bool screenLocked = false;
  std::string message;
  // A level asked for while Hushgate holds none.
  bool levelsNotHeld = false;
};

// Hushgate's control interface, as its client on the session bus sees it.
class HushgateClient : public QObject {
  Q_OBJECT

 public:
  HushgateClient();
  ~HushgateClient() override;
  HushgateClient(const HushgateClient&) = delete;
  HushgateClient& operator=(const HushgateClient&) = delete;

  bool running() const;
  std::optional<ControlState> status(Failure& failure) const;
  bool lockAll(bool lock, Failure& failure) const;
  bool setLocked(const std::string& uid, bool locked, Failure& failure) const;
  // The microphone's level set to `percent` and held; none stops holding it.
  bool setHeldLevel(const std::string& uid, std::optional<int> percent, Failure& failure) const;

  struct Handlers {
    std::function<void(const std::vector<ControlMicrophone>&)> microphonesChanged;
    std::function<void(const std::string& uid, bool inUse, const std::vector<DeviceUser>& users)> accessChanged;
    std::function<void(const std::string& uid, uint32_t count)> accessDenied;
    std::function<void(bool running)> runningChanged;
    // Who records from each microphone, by UID, whenever it changes.
    std::function<void(const std::map<std::string, std::vector<DeviceUser>>&)> listenersChanged;
    // The UIDs of the locked microphones a push-to-talk hold keeps open, whenever that changes.
    std::function<void(const std::vector<std::string>&)> heldOpenChanged;
  };
  // Delivers the interface's signals, and Hushgate's coming and going, through
  // the thread's event loop until the client goes.
  void watch(Handlers handlers);

 private Q_SLOTS:
  void onPropertiesChanged(const QDBusMessage& message);
  void onAccessChanged(const QDBusMessage& message);
  void onAccessDenied(const QDBusMessage& message);

 private:
  static QDBusConnection sessionBusWithTypes();
  std::optional<QDBusMessage> call(const QString& interface, const QString& method, const QVariantList& arguments,
                                   Failure& failure) const;

  QDBusConnection bus_;
  Handlers handlers_;
  QDBusServiceWatcher* nameWatch_ = nullptr;
};

}  // namespace hushgatectl

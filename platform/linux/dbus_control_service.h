#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QTimer>
#include <map>
#include <string>

#include "platform/control_service.h"
#include "platform/linux/dbus_control_names.h"

namespace hushgate {

// The control interface on the session bus, on the program's one connection
// (the one that holds its bus name and carries the tray), while requests are
// served. QtDBus hands its method calls to the main thread's event loop, so they
// take their turn with the menu's actions. Who asks is read from the bus, never
// from the message.
class DbusControlService : public QDBusVirtualObject, public ControlService {
  Q_OBJECT

 public:
  explicit DbusControlService(QDBusConnection connection = QDBusConnection::sessionBus());
  ~DbusControlService() override;
  DbusControlService(const DbusControlService&) = delete;
  DbusControlService& operator=(const DbusControlService&) = delete;

  void setRequests(ControlRequests* requests) override;
  void publish(const ControlState& state) override;
  void accessChanged(const std::string& uid, bool inUse, const std::vector<DeviceUser>& users) override;
  void accessDenied(const std::string& uid, uint32_t count) override;

  bool exported() const { return exported_; }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  void handleProperties(const QDBusMessage& message);
  void handleMethod(const QDBusMessage& message);
  void answer(const QDBusMessage& message, ControlAnswer answer, const QString& uid);
  QVariant property(const QString& name) const;
  ControlCaller callerOf(const QString& sender);
  void send(const QDBusMessage& message);

  QDBusConnection connection_;
  bool exported_ = false;
  ControlRequests* requests_ = nullptr;
  ControlState state_;
  // Who each client is, by its unique name (which the bus never hands out twice).
  std::map<QString, ControlCaller> callers_;
  // A burst of calls leaves freed memory with the allocator; it goes back once
  // the calls stop.
  QTimer trim_;
};

}  // namespace hushgate

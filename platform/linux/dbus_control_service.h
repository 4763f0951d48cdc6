#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "platform/control_service.h"
#include "platform/linux/dbus_control_names.h"

namespace hushgate {

// The control interface on the session bus. It is exported on the connection
// that holds the program's bus name (GIO's shared session connection, which the
// single-instance check owns the name on), while requests are served; its
// method calls arrive through the main thread's GLib context, which Qt's event
// loop runs, so they take their turn with the menu's actions.
class DbusControlService : public ControlService {
 public:
  // Null: GIO's shared session connection, when there is a session bus.
  explicit DbusControlService(GDBusConnection* connection = nullptr);
  ~DbusControlService() override;
  DbusControlService(const DbusControlService&) = delete;
  DbusControlService& operator=(const DbusControlService&) = delete;

  void setRequests(ControlRequests* requests) override;
  void publish(const ControlState& state) override;
  void accessChanged(const std::string& uid, bool inUse, const std::vector<DeviceUser>& users) override;
  void accessDenied(const std::string& uid, uint32_t count) override;

  bool exported() const { return registration_ != 0; }

 private:
  static void onMethodCall(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onGetProperty(GDBusConnection* connection, const gchar* sender, const gchar* path,
                                 const gchar* interface, const gchar* property, GError** error, gpointer self);
  GVariant* property(const std::string& name) const;
  void emit(const char* signal, GVariant* parameters);

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
  ControlRequests* requests_ = nullptr;
  ControlState state_;
};

}  // namespace hushgate

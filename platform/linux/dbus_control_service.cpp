#include "platform/linux/dbus_control_service.h"

#include "platform/linux/dbus_control_interface.h"

namespace hushgate {
namespace {

GVariant* usersVariant(const std::vector<DeviceUser>& users) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sus)"));
  for (const DeviceUser& user : users)
    g_variant_builder_add(&builder, "(sus)", user.name.c_str(), user.pid, user.binary.c_str());
  return g_variant_builder_end(&builder);
}

GVariant* microphonesVariant(const std::vector<ControlMicrophone>& microphones) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ssbba(sus))"));
  for (const ControlMicrophone& microphone : microphones)
    g_variant_builder_add(&builder, "(ssbb@a(sus))", microphone.uid.c_str(), microphone.name.c_str(), microphone.locked,
                          microphone.inUse, usersVariant(microphone.users));
  return g_variant_builder_end(&builder);
}

// GVariant strings must be valid UTF-8; a name from the sound server normally is,
// and anything else is shown with replacement characters rather than refused.
std::string validText(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

ControlState validState(ControlState state) {
  for (ControlMicrophone& microphone : state.microphones) {
    microphone.uid = validText(microphone.uid);
    microphone.name = validText(microphone.name);
    for (DeviceUser& user : microphone.users) {
      user.name = validText(user.name);
      user.binary = validText(user.binary);
    }
  }
  state.version = validText(state.version);
  return state;
}

std::vector<DeviceUser> validUsers(std::vector<DeviceUser> users) {
  for (DeviceUser& user : users) {
    user.name = validText(user.name);
    user.binary = validText(user.binary);
  }
  return users;
}

}  // namespace

DbusControlService::DbusControlService(GDBusConnection* connection) {
  if (connection != nullptr)
    connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  else
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  node_ = g_dbus_node_info_new_for_xml(kControlInterfaceXml, nullptr);
}

DbusControlService::~DbusControlService() {
  setRequests(nullptr);
  if (node_ != nullptr) g_dbus_node_info_unref(node_);
  if (connection_ != nullptr) g_object_unref(connection_);
}

void DbusControlService::setRequests(ControlRequests* requests) {
  requests_ = requests;
  if (requests_ != nullptr && registration_ == 0 && connection_ != nullptr && node_ != nullptr) {
    static const GDBusInterfaceVTable vtable{
        &DbusControlService::onMethodCall, &DbusControlService::onGetProperty, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, kControlObjectPath, node_->interfaces[0], &vtable,
                                                      this, nullptr, nullptr);
  } else if (requests_ == nullptr && registration_ != 0) {
    g_dbus_connection_unregister_object(connection_, registration_);
    registration_ = 0;
  }
}

void DbusControlService::publish(const ControlState& published) {
  ControlState state = validState(published);
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  bool any = false;
  const ControlState old = std::move(state_);
  state_ = std::move(state);
  if (old.microphones != state_.microphones) {
    g_variant_builder_add(&changed, "{sv}", "Microphones", property("Microphones"));
    any = true;
  }
  if (old.lockSummary != state_.lockSummary) {
    g_variant_builder_add(&changed, "{sv}", "LockSummary", property("LockSummary"));
    any = true;
  }
  if (old.version != state_.version) {
    g_variant_builder_add(&changed, "{sv}", "Version", property("Version"));
    any = true;
  }
  GVariant* changes = g_variant_builder_end(&changed);
  if (!any || registration_ == 0) {
    g_variant_unref(g_variant_ref_sink(changes));
    return;
  }
  GError* error = nullptr;
  g_dbus_connection_emit_signal(connection_, nullptr, kControlObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", g_variant_new("(s@a{sv}as)", kControlInterface, changes, nullptr),
                                &error);
  g_clear_error(&error);
}

void DbusControlService::accessChanged(const std::string& uid, bool inUse, const std::vector<DeviceUser>& users) {
  emit("AccessChanged", g_variant_new("(sb@a(sus))", validText(uid).c_str(), inUse, usersVariant(validUsers(users))));
}

void DbusControlService::accessDenied(const std::string& uid, uint32_t count) {
  emit("AccessDenied", g_variant_new("(su)", validText(uid).c_str(), count));
}

void DbusControlService::emit(const char* signal, GVariant* parameters) {
  if (registration_ == 0) {
    g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  GError* error = nullptr;
  g_dbus_connection_emit_signal(connection_, nullptr, kControlObjectPath, kControlInterface, signal, parameters,
                                &error);
  g_clear_error(&error);
}

GVariant* DbusControlService::property(const std::string& name) const {
  if (name == "Microphones") return microphonesVariant(state_.microphones);
  if (name == "LockSummary") return g_variant_new_string(state_.lockSummary.c_str());
  if (name == "Version") return g_variant_new_string(state_.version.c_str());
  return nullptr;
}

void DbusControlService::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& self = *static_cast<DbusControlService*>(data);
  const std::string name = method;
  if (self.requests_ == nullptr) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject",
                                               "Hushgate is not serving requests");
    return;
  }
  if (name == "LockAll" || name == "UnlockAll") {
    self.requests_->lockAll(name == "LockAll");
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (name == "SetLocked") {
    const gchar* uid = nullptr;
    gboolean locked = FALSE;
    g_variant_get(parameters, "(&sb)", &uid, &locked);
    if (!self.requests_->setLocked(uid, locked != FALSE)) {
      // The UID goes into the message as text, never as a format.
      const std::string message = std::string("No microphone has the UID ") + uid;
      g_dbus_method_invocation_return_dbus_error(invocation, kNoSuchMicrophoneError, message.c_str());
      return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

GVariant* DbusControlService::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                            const gchar* name, GError** error, gpointer data) {
  GVariant* value = static_cast<DbusControlService*>(data)->property(name);
  if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return value;
}

}  // namespace hushgate

#include "hushgatectl/hushgate_client.h"

#include "platform/linux/dbus_control_names.h"

namespace hushgatectl {
namespace {

using hushgate::kControlBusName;
using hushgate::kControlInterface;
using hushgate::kControlObjectPath;
using hushgate::kNoSuchMicrophoneError;
constexpr int kCallTimeoutMs = 10000;

std::string text(GVariant* value) { return g_variant_get_string(value, nullptr); }

}  // namespace

HushgateClient::HushgateClient() { bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

HushgateClient::~HushgateClient() {
  if (bus_ != nullptr) {
    for (guint subscription : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, subscription);
    g_object_unref(bus_);
  }
  if (nameWatch_ != 0) g_bus_unwatch_name(nameWatch_);
}

bool HushgateClient::running() const {
  if (bus_ == nullptr) return false;
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", kControlBusName), G_VARIANT_TYPE("(b)"),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

GVariant* HushgateClient::call(const char* interface, const char* method, GVariant* parameters,
                               const GVariantType* reply, Failure& failure) const {
  if (!running()) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    failure = {true, false, "Hushgate is not running"};
    return nullptr;
  }
  GError* error = nullptr;
  GVariant* result =
      g_dbus_connection_call_sync(bus_, kControlBusName, kControlObjectPath, interface, method, parameters, reply,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (result != nullptr) return result;
  gchar* remote = g_dbus_error_get_remote_error(error);
  failure.noSuchMicrophone = remote != nullptr && std::string(remote) == kNoSuchMicrophoneError;
  failure.notRunning = remote != nullptr && (std::string(remote) == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                                             std::string(remote) == "org.freedesktop.DBus.Error.NameHasNoOwner");
  g_dbus_error_strip_remote_error(error);
  failure.message = failure.notRunning ? "Hushgate is not running" : error->message;
  g_free(remote);
  g_error_free(error);
  return nullptr;
}

std::vector<User> HushgateClient::usersFrom(GVariant* value) {
  std::vector<User> users;
  GVariantIter iter;
  g_variant_iter_init(&iter, value);
  const gchar* name = nullptr;
  guint32 pid = 0;
  const gchar* binary = nullptr;
  while (g_variant_iter_next(&iter, "(&su&s)", &name, &pid, &binary)) users.push_back({name, pid, binary});
  return users;
}

std::vector<Microphone> HushgateClient::microphonesFrom(GVariant* value) {
  std::vector<Microphone> microphones;
  GVariantIter iter;
  g_variant_iter_init(&iter, value);
  const gchar* uid = nullptr;
  const gchar* name = nullptr;
  gboolean locked = FALSE;
  gboolean inUse = FALSE;
  GVariant* users = nullptr;
  while (g_variant_iter_next(&iter, "(&s&sbb@a(sus))", &uid, &name, &locked, &inUse, &users)) {
    microphones.push_back({uid, name, locked != FALSE, inUse != FALSE, usersFrom(users)});
    g_variant_unref(users);
  }
  return microphones;
}

std::optional<Status> HushgateClient::status(Failure& failure) const {
  GVariant* reply = call("org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kControlInterface),
                         G_VARIANT_TYPE("(a{sv})"), failure);
  if (reply == nullptr) return std::nullopt;
  GVariant* properties = g_variant_get_child_value(reply, 0);
  Status status;
  if (GVariant* value = g_variant_lookup_value(properties, "Microphones", G_VARIANT_TYPE("a(ssbba(sus))"))) {
    status.microphones = microphonesFrom(value);
    g_variant_unref(value);
  }
  if (GVariant* value = g_variant_lookup_value(properties, "LockSummary", G_VARIANT_TYPE_STRING)) {
    status.lockSummary = text(value);
    g_variant_unref(value);
  }
  if (GVariant* value = g_variant_lookup_value(properties, "Version", G_VARIANT_TYPE_STRING)) {
    status.version = text(value);
    g_variant_unref(value);
  }
  g_variant_unref(properties);
  g_variant_unref(reply);
  return status;
}

bool HushgateClient::lockAll(bool lock, Failure& failure) const {
  GVariant* reply = call(kControlInterface, lock ? "LockAll" : "UnlockAll", nullptr, nullptr, failure);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

bool HushgateClient::setLocked(const std::string& uid, bool locked, Failure& failure) const {
  GVariant* reply = call(kControlInterface, "SetLocked", g_variant_new("(sb)", uid.c_str(), locked), nullptr, failure);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

void HushgateClient::watch(Handlers handlers) {
  handlers_ = std::move(handlers);
  if (bus_ == nullptr) return;
  // Only what the holder of Hushgate's name sends counts.
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(bus_, kControlBusName, kControlInterface, nullptr,
                                                              kControlObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                              &onSignal, this, nullptr));
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      bus_, kControlBusName, "org.freedesktop.DBus.Properties", "PropertiesChanged", kControlObjectPath,
      kControlInterface, G_DBUS_SIGNAL_FLAGS_NONE, &onSignal, this, nullptr));
  nameWatch_ = g_bus_watch_name_on_connection(bus_, kControlBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, &onNameAppeared,
                                              &onNameVanished, this, nullptr);
}

void HushgateClient::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* signal,
                              GVariant* parameters, gpointer data) {
  auto& self = *static_cast<HushgateClient*>(data);
  const std::string name = signal;
  if (std::string(interface) == "org.freedesktop.DBus.Properties") {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    if (GVariant* value = g_variant_lookup_value(changed, "Microphones", G_VARIANT_TYPE("a(ssbba(sus))"))) {
      if (self.handlers_.microphonesChanged) self.handlers_.microphonesChanged(microphonesFrom(value));
      g_variant_unref(value);
    }
    g_variant_unref(changed);
  } else if (name == "AccessChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sba(sus))"))) {
    const gchar* uid = nullptr;
    gboolean inUse = FALSE;
    GVariant* users = nullptr;
    g_variant_get(parameters, "(&sb@a(sus))", &uid, &inUse, &users);
    if (self.handlers_.accessChanged) self.handlers_.accessChanged(uid, inUse != FALSE, usersFrom(users));
    g_variant_unref(users);
  } else if (name == "AccessDenied" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(su)"))) {
    const gchar* uid = nullptr;
    guint32 count = 0;
    g_variant_get(parameters, "(&su)", &uid, &count);
    if (self.handlers_.accessDenied) self.handlers_.accessDenied(uid, count);
  }
}

void HushgateClient::onNameAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto& self = *static_cast<HushgateClient*>(data);
  if (self.handlers_.runningChanged) self.handlers_.runningChanged(true);
}

void HushgateClient::onNameVanished(GDBusConnection*, const gchar*, gpointer data) {
  auto& self = *static_cast<HushgateClient*>(data);
  if (self.handlers_.runningChanged) self.handlers_.runningChanged(false);
}

}  // namespace hushgatectl

#include "platform/linux/single_instance.h"

#include <gio/gio.h>

namespace hushgate {

namespace {
// org.freedesktop.DBus.RequestName flags and replies.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
}  // namespace

SingleInstance::SingleInstance(std::string busName) : busName_(std::move(busName)) {}

SingleInstance::~SingleInstance() {
  if (connection_ != nullptr) g_object_unref(connection_);
}

SingleInstance::Result SingleInstance::acquire() {
  if (connection_ == nullptr) {
    GError* error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (connection_ == nullptr) {
      g_clear_error(&error);
      return Result::NoSessionBus;
    }
    // The name must stay owned until the process ends, whatever else closes.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
  }
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", busName_.c_str(), kDoNotQueue),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return Result::NoSessionBus;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return answer == kPrimaryOwner || answer == kAlreadyOwner ? Result::Acquired : Result::AlreadyRunning;
}

}  // namespace hushgate

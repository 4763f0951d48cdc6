#include "platform/linux/single_instance.h"

#include <gio/gio.h>

#include "platform/linux/icon_theme.h"
#include "platform/linux/resource_bundle.h"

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
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) return Result::Acquired;
  announceAlreadyRunning();
  return Result::AlreadyRunning;
}

void SingleInstance::announceAlreadyRunning() {
  // A start from a launcher has no terminal: the desktop's notification server
  // is where the user sees that nothing new started. Straight to the server,
  // on this connection, before any other part of the program is made.
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntryId));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  std::string icon = notificationIcon(ResourceBundle::defaultResourceDirectory());
  if (!icon.empty() && icon.front() == '/') {
    gchar* uri = g_filename_to_uri(icon.c_str(), nullptr, nullptr);
    icon = uri != nullptr ? uri : "";
    g_free(uri);
  }
  const gchar* noActions[] = {nullptr};
  GDBusMessage* message = g_dbus_message_new_method_call(
      "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
  g_dbus_message_set_body(message, g_variant_new("(susss^asa{sv}i)", "Hushgate", 0u, icon.c_str(),
                                                 "Hushgate is already running", "", noActions, &hints, -1));
  // Nothing waits for the server's answer: the program ends right after.
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  g_dbus_connection_send_message(connection_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  g_object_unref(message);
}

}  // namespace hushgate

#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "hushgatectl/microphones.h"

namespace hushgatectl {

// A failed call: `notRunning` when nobody holds Hushgate's bus name.
struct Failure {
  bool notRunning = false;
  bool noSuchMicrophone = false;
  std::string message;
};

// Hushgate's control interface, as its client on the session bus sees it.
class HushgateClient {
 public:
  HushgateClient();
  ~HushgateClient();
  HushgateClient(const HushgateClient&) = delete;
  HushgateClient& operator=(const HushgateClient&) = delete;

  bool running() const;
  std::optional<Status> status(Failure& failure) const;
  bool lockAll(bool lock, Failure& failure) const;
  bool setLocked(const std::string& uid, bool locked, Failure& failure) const;

  struct Handlers {
    std::function<void(const std::vector<Microphone>&)> microphonesChanged;
    std::function<void(const std::string& uid, bool inUse, const std::vector<User>& users)> accessChanged;
    std::function<void(const std::string& uid, uint32_t count)> accessDenied;
    std::function<void(bool running)> runningChanged;
  };
  // Delivers the interface's signals, and Hushgate's coming and going, through
  // the thread's GLib main context until the client goes.
  void watch(Handlers handlers);

  static std::vector<Microphone> microphonesFrom(GVariant* value);
  static std::vector<User> usersFrom(GVariant* value);

 private:
  GVariant* call(const char* interface, const char* method, GVariant* parameters, const GVariantType* reply,
                 Failure& failure) const;
  static void onSignal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                       const gchar* signal, GVariant* parameters, gpointer self);
  static void onNameAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void onNameVanished(GDBusConnection*, const gchar*, gpointer self);

  GDBusConnection* bus_ = nullptr;
  Handlers handlers_;
  std::vector<guint> subscriptions_;
  guint nameWatch_ = 0;
};

}  // namespace hushgatectl

#pragma once

#include <string>

#include "platform/linux/dbus_control_names.h"

typedef struct _GDBusConnection GDBusConnection;

namespace hushgate {

// The name the running program owns on the session bus.
inline constexpr const char* kSingleInstanceBusName = kControlBusName;

// Owns a session-bus name for as long as the object lives, so that a second
// start can tell that the program runs already; that start posts the desktop
// notification "Hushgate is already running". Works before any toolkit is
// set up and writes nothing to the console.
class SingleInstance {
 public:
  enum class Result { Acquired, AlreadyRunning, NoSessionBus };

  explicit SingleInstance(std::string busName = kSingleInstanceBusName);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Result acquire();

 private:
  void announceAlreadyRunning();

  std::string busName_;
  GDBusConnection* connection_ = nullptr;
};

}  // namespace hushgate

#pragma once

#include <QDBusConnection>
#include <string>

#include "platform/linux/dbus_control_names.h"

namespace hushgate {

// The name the running program owns on the session bus.
inline constexpr const char* kSingleInstanceBusName = kControlBusName;

// Owns a session-bus name on the program's connection for as long as the
// process runs, so that a second start can tell that the program runs already;
// that start posts a desktop notification with the text it is given.
// Needs the QCoreApplication, and nothing else of the program, and writes
// nothing to the console.
class SingleInstance {
 public:
  enum class Result { Acquired, AlreadyRunning, NoSessionBus };

  explicit SingleInstance(std::string busName = kSingleInstanceBusName,
                          QDBusConnection connection = QDBusConnection::sessionBus());
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // `alreadyRunning` is what a second start's notification says.
  Result acquire(const std::string& alreadyRunning);

 private:
  void announceAlreadyRunning(const std::string& text);

  std::string busName_;
  QDBusConnection connection_;
};

}  // namespace hushgate

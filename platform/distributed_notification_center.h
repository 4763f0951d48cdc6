#pragma once

#include <functional>
#include <string>

namespace hushgate {

// The system's screen-lock and screensaver notifications.
inline const std::string kScreenIsLockedNotification = "com.apple.screenIsLocked";
inline const std::string kScreenIsUnlockedNotification = "com.apple.screenIsUnlocked";
inline const std::string kScreensaverDidStartNotification = "com.apple.screensaver.didstart";
inline const std::string kScreensaverDidStopNotification = "com.apple.screensaver.didstop";

enum class NotificationSuspensionBehavior { Drop = 1, Coalesce = 2, Hold = 3, DeliverImmediately = 4 };

class DistributedNotificationCenter {
 public:
  virtual ~DistributedNotificationCenter() = default;
  // `callback` runs on the main thread with the notification's name.
  virtual void addObserver(const void* observer, const std::string& name,
                           std::function<void(const std::string& name)> callback,
                           NotificationSuspensionBehavior behavior) = 0;
  // Removes every registration of `observer`.
  virtual void removeObserver(const void* observer) = 0;
};

}  // namespace hushgate

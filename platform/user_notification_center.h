#pragma once

#include <optional>
#include <string>

namespace hushgate {

inline const std::string kUserNotificationDefaultSoundName = "DefaultSoundName";

struct UserNotification {
  std::string title;
  std::string informativeText;
  // None: a silent notification.
  std::optional<std::string> soundName;
};

class UserNotificationCenterDelegate {
 public:
  virtual ~UserNotificationCenterDelegate() = default;
  virtual bool shouldPresentNotification(const UserNotification& notification) = 0;
};

class UserNotificationCenter {
 public:
  virtual ~UserNotificationCenter() = default;
  virtual void setDelegate(UserNotificationCenterDelegate* delegate) = 0;
  // Delivers at once; delivery is not verified and never reports failure.
  virtual void deliverNotification(const UserNotification& notification) = 0;
};

}  // namespace hushgate

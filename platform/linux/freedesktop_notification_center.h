#pragma once

#include <string>

#include "platform/linux/icon_theme.h"
#include "platform/user_notification_center.h"

namespace hushgate {

// Banners through the desktop's notification server (org.freedesktop.Notifications
// on the session bus). Each delivery is one asynchronous Notify call whose reply
// is dropped: delivery is never verified, and a bus without a notification
// server costs nothing but the bus's error reply.
class FreedesktopNotificationCenter : public UserNotificationCenter {
 public:
  // appIcon: an icon-theme name, an absolute file path (sent as a file: URL),
  // or empty for none. desktopEntry: the desktop file's id, or empty for none.
  FreedesktopNotificationCenter(std::string appName, std::string appIcon, std::string desktopEntry = kDesktopEntryId);

  void setDelegate(UserNotificationCenterDelegate* delegate) override;
  void deliverNotification(const UserNotification& notification) override;

 private:
  std::string appName_;
  std::string appIcon_;
  std::string desktopEntry_;
  UserNotificationCenterDelegate* delegate_ = nullptr;
};

}  // namespace hushgate

#pragma once

#include <QDBusServiceWatcher>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/icon_theme.h"
#include "platform/user_notification_center.h"

namespace hushgate {

// Banners through the desktop's notification server (org.freedesktop.Notifications
// on the session bus). Each delivery is one asynchronous Notify call whose reply
// is dropped: delivery is never verified, and a bus without a notification
// server costs nothing but the bus's error reply.
//
// The summary is plain text: notification servers never read markup there. A body goes out as
// text too: where the server reads markup in bodies (it announces
// "body-markup": GNOME Shell, Plasma, dunst unless told otherwise), its `&`,
// `<` and `>` are escaped, so a device, caller or application name shows as
// the characters it is made of. The server is asked once, and again when
// another one takes its name.
class FreedesktopNotificationCenter : public UserNotificationCenter {
 public:
  // appIcon: an icon-theme name, an absolute file path (sent as a file: URL),
  // or empty for none. desktopEntry: the desktop file's id, or empty for none.
  FreedesktopNotificationCenter(std::string appName, std::string appIcon, std::string desktopEntry = kDesktopEntryId);

  void setDelegate(UserNotificationCenterDelegate* delegate) override;
  void deliverNotification(const UserNotification& notification) override;

  // `&`, `<` and `>` as entities, for a server that reads markup.
  static std::string escapedForMarkup(const std::string& text);

 private:
  bool serverReadsBodyMarkup();
  // GNOME Shell and Plasma head every banner with the program's name.
  bool serverShowsAppName();

  std::string appName_;
  std::string appIcon_;
  std::string desktopEntry_;
  UserNotificationCenterDelegate* delegate_ = nullptr;
  std::optional<bool> bodyMarkup_;
  std::optional<bool> showsAppName_;
  std::unique_ptr<QDBusServiceWatcher> serverWatch_;
};

}  // namespace hushgate

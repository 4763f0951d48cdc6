#pragma once

#include "platform/platform.h"

namespace hushgate {

// The application's one delegate: start-up, quit, every menu action by name and
// the status menu's delegate. Its state lives in structs it owns.
class AppDelegate : public ApplicationDelegate,
                    public ActionResponder,
                    public MenuDelegate,
                    public UserNotificationCenterDelegate {
 public:
  explicit AppDelegate(Platform& platform);
  ~AppDelegate() override;

  void applicationDidFinishLaunching() override;
  bool respondsToAction(std::string_view action) const override;
  void performAction(std::string_view action) override;
  void menuWillOpen(Menu& menu) override;
  void menuDidClose(Menu& menu) override;
  bool shouldPresentNotification(const UserNotification& notification) override;

 private:
  Platform& platform_;
};

}  // namespace hushgate

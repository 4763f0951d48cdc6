#pragma once

#include <optional>
#include <vector>

#include "platform/sim/call_record.h"
#include "platform/user_notification_center.h"

namespace hushgate::sim {

// Keeps every notification delivered, in order, with the delegate's answer to
// whether it should be presented (none when no delegate was set).
class SimUserNotificationCenter : public UserNotificationCenter {
 public:
  struct Delivered {
    UserNotification notification;
    std::optional<bool> presented;
  };

  explicit SimUserNotificationCenter(CallRecord& record) : record_(record) {}

  void setDelegate(UserNotificationCenterDelegate* delegate) override;
  void deliverNotification(const UserNotification& notification) override;

  UserNotificationCenterDelegate* delegate() const { return delegate_; }
  int setDelegateCount() const { return setDelegateCount_; }
  const std::vector<Delivered>& delivered() const { return delivered_; }
  // Titles of the delivered notifications, in order.
  std::vector<std::string> titles() const;

 private:
  CallRecord& record_;
  UserNotificationCenterDelegate* delegate_ = nullptr;
  int setDelegateCount_ = 0;
  std::vector<Delivered> delivered_;
};

}  // namespace hushgate::sim

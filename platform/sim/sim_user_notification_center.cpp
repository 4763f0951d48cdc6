#include "platform/sim/sim_user_notification_center.h"

namespace hushgate::sim {

void SimUserNotificationCenter::setDelegate(UserNotificationCenterDelegate* delegate) {
  record_.append("notifications.setDelegate");
  delegate_ = delegate;
  ++setDelegateCount_;
}

void SimUserNotificationCenter::deliverNotification(const UserNotification& notification) {
  record_.append("notifications.deliver " + notification.title);
  Delivered entry{notification, std::nullopt};
  if (delegate_ != nullptr) entry.presented = delegate_->shouldPresentNotification(notification);
  delivered_.push_back(std::move(entry));
}

std::vector<std::string> SimUserNotificationCenter::titles() const {
  std::vector<std::string> result;
  for (const auto& entry : delivered_) result.push_back(entry.notification.title);
  return result;
}

}  // namespace hushgate::sim

#include "platform/sim/sim_distributed_notification_center.h"

#include <algorithm>

namespace hushgate::sim {

void SimDistributedNotificationCenter::addObserver(const void* observer, const std::string& name,
                                                   std::function<void(const std::string& name)> callback,
                                                   NotificationSuspensionBehavior behavior) {
  record_.append("distributed.addObserver " + name);
  entries_.push_back(Entry{Observation{observer, name, behavior, false}, std::move(callback)});
}

void SimDistributedNotificationCenter::removeObserver(const void* observer) {
  record_.append("distributed.removeObserver");
  removals_.push_back(observer);
  for (auto& entry : entries_) {
    if (entry.observation.observer == observer) entry.observation.removed = true;
  }
}

int SimDistributedNotificationCenter::post(const std::string& name) {
  std::vector<std::function<void(const std::string&)>> callbacks;
  for (const auto& entry : entries_) {
    if (!entry.observation.removed && entry.observation.name == name) callbacks.push_back(entry.callback);
  }
  for (const auto& callback : callbacks) callback(name);
  return static_cast<int>(callbacks.size());
}

std::vector<SimDistributedNotificationCenter::Observation> SimDistributedNotificationCenter::observations() const {
  std::vector<Observation> result;
  for (const auto& entry : entries_) result.push_back(entry.observation);
  return result;
}

int SimDistributedNotificationCenter::activeObserverCount(const std::string& name) const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return !entry.observation.removed && entry.observation.name == name;
  }));
}

}  // namespace hushgate::sim

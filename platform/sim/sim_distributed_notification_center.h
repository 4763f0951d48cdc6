#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/distributed_notification_center.h"
#include "platform/sim/call_record.h"

namespace hushgate::sim {

// Screen-lock notifications on demand: post() delivers synchronously to every
// registration of that name that has not been removed.
class SimDistributedNotificationCenter : public DistributedNotificationCenter {
 public:
  struct Observation {
    const void* observer = nullptr;
    std::string name;
    NotificationSuspensionBehavior behavior = NotificationSuspensionBehavior::Coalesce;
    bool removed = false;
  };

  explicit SimDistributedNotificationCenter(CallRecord& record) : record_(record) {}

  void addObserver(const void* observer, const std::string& name, std::function<void(const std::string& name)> callback,
                   NotificationSuspensionBehavior behavior) override;
  void removeObserver(const void* observer) override;

  // Test driver; returns how many callbacks ran.
  int post(const std::string& name);

  std::vector<Observation> observations() const;
  // Registrations of that name still in place.
  int activeObserverCount(const std::string& name) const;
  const std::vector<const void*>& removals() const { return removals_; }

 private:
  struct Entry {
    Observation observation;
    std::function<void(const std::string&)> callback;
  };

  CallRecord& record_;
  std::vector<Entry> entries_;
  std::vector<const void*> removals_;
};

}  // namespace hushgate::sim

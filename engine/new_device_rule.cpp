#include "app/app_delegate.h"

namespace hushgate {

// The rule a pass applies to a device it has not seen before, stated ahead of
// time: with every microphone locked a new one comes up locked, with none
// locked unlocked, and otherwise its unlock memory decides (a device never seen
// comes up locked).
NewDeviceRule AppDelegate::newDeviceRule() const {
  switch (lockSummary()) {
    case AllLocked:
      return {true, {}};
    case NoneLocked:
      return {false, {}};
    case Mixed:
      break;
  }
  return {true, platform_.defaults.uidsRememberedUnlocked()};
}

LockRule AppDelegate::lockRule() const {
  LockRule rule;
  for (int row = 0; row < table_.micCount; ++row) {
    const auto i = static_cast<size_t>(row);
    // One a push-to-talk hold keeps open would be muted again at once.
    if (table_.locked[i] && table_.uid[i] && !heldOpen(table_.deviceId[i])) rule.uids.insert(*table_.uid[i]);
  }
  for (const UnlistedMicrophone& device : unlisted_.devices)
    if (device.locked && device.uid && !heldOpen(device.deviceId)) rule.uids.insert(*device.uid);
  return rule;
}

void AppDelegate::publishNewDeviceRule() {
  // Within a pass the table is half rewritten; its end publishes the rules once.
  if (inDiscoveryPass_) return;
  NewDeviceRule rule = newDeviceRule();
  if (publishedRule_ != rule) {
    platform_.audio.setNewDeviceRule(rule);
    publishedRule_ = std::move(rule);
  }
  LockRule locks = lockRule();
  if (publishedLockRule_ != locks) {
    platform_.audio.setLockRule(locks);
    publishedLockRule_ = std::move(locks);
  }
}

}  // namespace hushgate

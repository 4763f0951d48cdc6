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
  for (const Microphone& microphone : microphones_)
    // One a push-to-talk hold keeps open would be muted again at once.
    if (microphone.locked && microphone.uid && !openForPushToTalk(microphone.deviceId))
      rule.uids.insert(*microphone.uid);
  return rule;
}

void AppDelegate::publishRules() {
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

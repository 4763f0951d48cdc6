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

void AppDelegate::publishNewDeviceRule() {
  // Within a pass the table is half rewritten; its end publishes the rule once.
  if (inDiscoveryPass_) return;
  NewDeviceRule rule = newDeviceRule();
  if (publishedRule_ == rule) return;
  platform_.audio.setNewDeviceRule(rule);
  publishedRule_ = std::move(rule);
}

}  // namespace hushgate

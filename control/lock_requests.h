#pragma once

#include <string>

namespace hushgate {

// What the control interface may ask of the engine: the menu's lock actions,
// with the same effects and announcements as the menu's items.
class LockRequests {
 public:
  virtual ~LockRequests() = default;
  // As "Lock All" or "Unlock All".
  virtual void requestLockAll(bool lock) = 0;
  // As a row's "Locked" or "Unlocked"; a microphone past the rows as lock all
  // reaches it. False when no microphone has that UID.
  virtual bool requestLock(const std::string& uid, bool lock) = 0;
};

}  // namespace hushgate

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/control_types.h"

namespace hushgate {

// The requests an outside client may make; answered by the logic, on the main
// thread, in order with the menu's actions. Nothing here goes beyond the menu.
class ControlRequests {
 public:
  virtual ~ControlRequests() = default;
  virtual ControlAnswer lockAll(bool lock, const ControlCaller& caller) = 0;
  virtual ControlAnswer setLocked(const std::string& uid, bool locked, const ControlCaller& caller) = 0;
  // The microphone's level set to `percent` (0 to 150) and held; none releases it.
  virtual ControlAnswer setHeldLevel(const std::string& uid, std::optional<int> percent,
                                     const ControlCaller& caller) = 0;
};

// The control interface towards other programs: exports the state, tells its
// clients of changes, and hands their requests to the logic. Main thread only.
class ControlService {
 public:
  virtual ~ControlService() = default;
  // Requests are delivered from now on; null stops them.
  virtual void setRequests(ControlRequests* requests) = 0;
  // The state clients read from now on; clients are told which parts changed.
  virtual void publish(const ControlState& state) = 0;
  virtual void accessChanged(const std::string& uid, bool inUse, const std::vector<DeviceUser>& users) = 0;
  // `count` re-mutes since the last such signal for the microphone.
  virtual void accessDenied(const std::string& uid, uint32_t count) = 0;
};

}  // namespace hushgate

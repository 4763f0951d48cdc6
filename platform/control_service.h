#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/control_types.h"

namespace hushgate {

// How a request is answered: once, on the main thread, when the logic has
// served or refused it. One that waits for its turn is answered at that turn,
// so a request the wait made impossible is answered with why, never "done".
using ControlReply = std::function<void(ControlAnswer answer)>;

// The requests an outside client may make; answered by the logic, on the main
// thread, in order with the menu's actions. Nothing here goes beyond the menu.
class ControlRequests {
 public:
  virtual ~ControlRequests() = default;
  virtual void lockAll(bool lock, const ControlCaller& caller, ControlReply reply) = 0;
  virtual void setLocked(const std::string& uid, bool locked, const ControlCaller& caller, ControlReply reply) = 0;
  // The microphone's level set to `percent` (0 to 150) and held; none releases
  // it. Answered at once: nothing makes it wait for a turn.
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

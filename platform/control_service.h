#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"

namespace hushgate {

// One microphone as outside clients see it.
struct ControlMicrophone {
  std::string uid;
  std::string name;
  bool locked = false;
  bool inUse = false;
  std::vector<DeviceUser> users;
  friend bool operator==(const ControlMicrophone&, const ControlMicrophone&) = default;
};

// Everything the control interface exports as state.
struct ControlState {
  std::vector<ControlMicrophone> microphones;
  std::string lockSummary;  // "all", "none" or "mixed"
  std::string version;
  friend bool operator==(const ControlState&, const ControlState&) = default;
};

// The requests an outside client may make; answered by the logic, on the main
// thread, in order with the menu's actions. Nothing here goes beyond the menu.
class ControlRequests {
 public:
  virtual ~ControlRequests() = default;
  virtual void lockAll(bool lock) = 0;
  // False when no microphone has that UID.
  virtual bool setLocked(const std::string& uid, bool locked) = 0;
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

#pragma once

// The values of the control interface, as the program exports them and as
// hushgatectl reads them back: standard C++ only, so both sides share them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_user.h"

namespace hushgate {

// One microphone as outside clients see it.
struct ControlMicrophone {
  std::string uid;
  std::string name;
  bool locked = false;
  bool inUse = false;
  std::vector<DeviceUser> users;
  // Everyone recording from it, also while it is locked (and they hear silence).
  std::vector<DeviceUser> listeners = {};
  // The level held, in percent; none while it is not held.
  std::optional<int> heldLevel = std::nullopt;
  // A push-to-talk hold has it open now: locked all the same, but not silent.
  bool openForPushToTalkHold = false;
  friend bool operator==(const ControlMicrophone&, const ControlMicrophone&) = default;
};

// Everything the control interface exports as state.
struct ControlState {
  std::vector<ControlMicrophone> microphones;
  std::string lockSummary;  // "all", "none" or "mixed"
  std::string version;
  // The switch that holds the microphones' levels.
  bool levelsHeld = false;
  friend bool operator==(const ControlState&, const ControlState&) = default;
};

// Who made a request, as the bus vouches for it (never as the caller says):
// the process's name and id, or empty and 0 where the bus could not tell.
struct ControlCaller {
  std::string name;
  uint32_t pid = 0;
  friend bool operator==(const ControlCaller&, const ControlCaller&) = default;
};

// How a request was answered.
enum class ControlAnswer {
  Done,
  NoSuchMicrophone,
  // An unlock while the screen is covered and autolock holds the microphones.
  ScreenLocked,
  // A held level asked for while levels are not held.
  LevelsNotHeld,
  // A level asked for a microphone whose volume cannot be set.
  NoLevel,
};

}  // namespace hushgate

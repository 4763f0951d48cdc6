#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"
#include "platform/four_char_code.h"

namespace hushgate {

using AccessState = uint32_t;
constexpr AccessState AccessLocked = fourCharCode("lock");
constexpr AccessState AccessUnlocked = fourCharCode("unlo");
constexpr AccessState AccessInUse = fourCharCode("acce");

constexpr double NewRowLastAlertTime = -1e-10;

// One lockable microphone of the last discovery pass. Whether the menu shows it
// in a row of its own is the menu's business, not the microphone's: every
// behaviour of the engine treats one with a row and one without alike.
struct Microphone {
  AudioObjectID deviceId = kAudioObjectUnknown;
  std::optional<std::string> uid;
  std::string name;
  bool locked = false;
  bool inputOnly = false;
  double savedVolume = -1.0;
  AccessState accessState = AccessUnlocked;
  // When the user was last told of its use or of a denial: the throttle of both.
  double lastAlertTime = NewRowLastAlertTime;
  // Unmutes by another party undone since it was found.
  int deniedCount = 0;
  // The user has been told that it is locked without a row in the menu.
  bool toldNotListed = false;
  // Who was last reported using it, while it is in use: the one record of it.
  std::vector<DeviceUser> users;
  // Who was last told recording from it, locked or not (a locked one gives them silence).
  std::vector<DeviceUser> recorders;
};

}  // namespace hushgate

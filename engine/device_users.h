#pragma once

#include <vector>

#include "platform/audio_hardware.h"

namespace hushgate {

constexpr AudioObjectPropertyAddress kUsersAddress{kAudioDevicePropertyUsers, kAudioObjectPropertyScopeGlobal, 0};

// The applications recording from the device; none when the service cannot tell.
std::vector<DeviceUser> readDeviceUsers(AudioHardware& audio, AudioObjectID device);

}  // namespace hushgate

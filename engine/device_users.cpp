#include "engine/device_users.h"

namespace hushgate {

std::vector<DeviceUser> readDeviceUsers(AudioHardware& audio, AudioObjectID device) {
  AudioPropertyValue value;
  if (audio.getPropertyData(device, kUsersAddress, value) != kAudioNoError) return {};
  if (auto* users = std::get_if<std::vector<DeviceUser>>(&value)) return std::move(*users);
  return {};
}

}  // namespace hushgate

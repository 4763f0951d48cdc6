#pragma once

#include "platform/audio_hardware.h"

namespace hushgate::test {

// The addresses the audio tests listen on and read, spelt out here rather than
// taken from the service's own tables, so that a wrong address there shows.
inline constexpr AudioObjectPropertyAddress kDevices{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
inline constexpr AudioObjectPropertyAddress kMute{kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput, 0};
inline constexpr AudioObjectPropertyAddress kRunning{kAudioDevicePropertyDeviceIsRunningSomewhere,
                                                     kAudioObjectPropertyScopeGlobal, 0};
inline constexpr AudioObjectPropertyAddress kHasChanged{kAudioDevicePropertyDeviceHasChanged,
                                                        kAudioObjectPropertyScopeInput, 0};
inline constexpr AudioObjectPropertyAddress kUsers{kAudioDevicePropertyUsers, kAudioObjectPropertyScopeGlobal, 0};
inline constexpr AudioObjectPropertyAddress kUid{kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeInput, 0};
inline constexpr AudioObjectPropertyAddress kRestored{kAudioHardwarePropertyRemuted, kAudioObjectPropertyScopeGlobal,
                                                      0};

}  // namespace hushgate::test

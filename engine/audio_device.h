#pragma once

#include <cstdint>

#include "platform/audio_hardware.h"
#include "platform/run_loop.h"

namespace hushgate {

// Small stateless operations on one audio device. Failures map to fixed results
// (NO, -1, -1.0) and are never reported further.
bool isRunningSomewhere(AudioHardware& audio, AudioObjectID device);
double readInputVolume(AudioHardware& audio, AudioObjectID device);
int32_t readInputMute(AudioHardware& audio, AudioObjectID device);
void setInputMute(AudioHardware& audio, AudioObjectID device, uint32_t value);

// One attempt of the lockability test: the mute switches both ways and reads back.
bool probeMuteControl(AudioHardware& audio, AudioObjectID device);
// Up to five attempts, sleeping 0.1 s after each failure.
bool isLockable(AudioHardware& audio, RunLoop& runLoop, AudioObjectID device);

// Listener procs: each only asks the main thread to run one method of the
// application delegate, without waiting.
OSStatus onDeviceListChanged(AudioObjectID, uint32_t, const AudioObjectPropertyAddress*, void*);
OSStatus onMuteChanged(AudioObjectID, uint32_t, const AudioObjectPropertyAddress*, void*);
OSStatus onAccessPropertyChanged(AudioObjectID, uint32_t, const AudioObjectPropertyAddress*, void*);

constexpr AudioObjectPropertyAddress kDevicesAddress{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                                     kAudioObjectPropertyElementMain};
constexpr AudioObjectPropertyAddress kMuteAddress{kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput, 0};
constexpr AudioObjectPropertyAddress kRunningAddress{kAudioDevicePropertyDeviceIsRunningSomewhere,
                                                     kAudioObjectPropertyScopeGlobal, 0};
constexpr AudioObjectPropertyAddress kVolumeMainAddress{kAudioDevicePropertyVolumeScalar,
                                                        kAudioObjectPropertyScopeInput, 0};
constexpr AudioObjectPropertyAddress kVolumeChannel1Address{kAudioDevicePropertyVolumeScalar,
                                                            kAudioObjectPropertyScopeInput, 1};
constexpr AudioObjectPropertyAddress kDataSourceAddress{kAudioDevicePropertyDataSource, kAudioObjectPropertyScopeInput,
                                                        0};
constexpr AudioObjectPropertyAddress kHasChangedAddress{kAudioDevicePropertyDeviceHasChanged,
                                                        kAudioObjectPropertyScopeInput, 0};

}  // namespace hushgate

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/mute_evidence.h"
#include "platform/audio_hardware.h"
#include "platform/run_loop.h"

namespace hushgate {

// Small stateless operations on one audio device. Failures map to fixed results
// (NO, -1, -1.0) and are never reported further.
// The system's device list, or none when it cannot be read.
std::optional<std::vector<AudioObjectID>> readDeviceList(AudioHardware& audio);
bool isRunningSomewhere(AudioHardware& audio, AudioObjectID device);
double readInputVolume(AudioHardware& audio, AudioObjectID device);
int32_t readInputMute(AudioHardware& audio, AudioObjectID device);
// Returns the service's status, so that a locked device whose mute did not take
// can be tried again.
OSStatus setInputMute(AudioHardware& audio, AudioObjectID device, uint32_t value);

// One attempt of the lockability test. A device that will stay unlocked must
// switch both ways and read back each; a device that is about to be locked is
// never unmuted by the test: writing the mute has to be accepted and read back
// muted. What a test of a device to be locked sees goes into `muted`.
bool probeMuteControl(AudioHardware& audio, AudioObjectID device, bool willLock, MuteEvidence* muted = nullptr);
// Up to five attempts, sleeping 0.1 s after each failure. A device to be locked
// passes too once `muted` says its switch works (another client unmuting it
// during the test is contention, not a missing switch); when it fails, `muted`
// tells whether it has no switch or has not shown yet.
bool isLockable(AudioHardware& audio, RunLoop& runLoop, AudioObjectID device, bool willLock,
                MuteEvidence* muted = nullptr);

// Listener procs: each only asks the main thread to run one method of the
// application delegate, without waiting.
OSStatus onDeviceListChanged(AudioObjectID, uint32_t, const AudioObjectPropertyAddress*, void*);
OSStatus onMuteChanged(AudioObjectID, uint32_t, const AudioObjectPropertyAddress*, void*);
OSStatus onAccessPropertyChanged(AudioObjectID, uint32_t, const AudioObjectPropertyAddress*, void*);
// Registered on the system object; `device` is the device the service muted again.
OSStatus onRemuted(AudioObjectID device, uint32_t, const AudioObjectPropertyAddress*, void*);

constexpr AudioObjectPropertyAddress kDevicesAddress{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                                     kAudioObjectPropertyElementMain};
constexpr AudioObjectPropertyAddress kRemutedAddress{kAudioHardwarePropertyRemuted, kAudioObjectPropertyScopeGlobal,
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

#pragma once

#include <optional>
#include <vector>

#include "platform/audio_hardware.h"

namespace hushgate {

// Every channel's volume of the device ('cvol'), or none when it has no volume
// or the read fails.
std::optional<std::vector<float>> readChannelVolumes(AudioHardware& audio, AudioObjectID device);
OSStatus writeChannelVolumes(AudioHardware& audio, AudioObjectID device, const std::vector<float>& volumes);

// The loudest channel, as a whole percentage: what a mixer's one slider shows.
int levelPercent(const std::vector<float>& volumes);
// The level with its loudest channel at `fraction`, the balance between the
// channels kept; a level all silent becomes `fraction` on every channel.
std::vector<float> levelScaledTo(const std::vector<float>& volumes, float fraction);

constexpr AudioObjectPropertyAddress kChannelVolumesAddress{kAudioDevicePropertyChannelVolumes,
                                                            kAudioObjectPropertyScopeInput, 0};
constexpr AudioObjectPropertyAddress kLevelRestoredAddress{
    kAudioHardwarePropertyLevelRestored, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};

}  // namespace hushgate

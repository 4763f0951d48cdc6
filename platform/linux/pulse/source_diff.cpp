#include "platform/linux/pulse/source_diff.h"

namespace hushgate::pulse {

std::vector<AudioObjectPropertyAddress> SourceDiff::changes(const SourceSnapshot& before, const SourceSnapshot& after) {
  std::vector<AudioObjectPropertyAddress> changed;
  const uint32_t input = kAudioObjectPropertyScopeInput;
  if (before.mute != after.mute) changed.push_back({kAudioDevicePropertyMute, input, 0});
  // Compared as the scalars a reader sees, so a change above full scale, which
  // reads the same, is no change.
  for (uint32_t element : {0u, 1u}) {
    if (before.volumeScalar(element) != after.volumeScalar(element))
      changed.push_back({kAudioDevicePropertyVolumeScalar, input, element});
  }
  if (before.activePort != after.activePort) changed.push_back({kAudioDevicePropertyDataSource, input, 0});
  if (before.description != after.description || before.ports != after.ports)
    changed.push_back({kAudioDevicePropertyDeviceHasChanged, input, 0});
  return changed;
}

AudioObjectPropertyAddress SourceDiff::runningStateAddress() {
  return {kAudioDevicePropertyDeviceIsRunningSomewhere, kAudioObjectPropertyScopeGlobal, 0};
}

}  // namespace hushgate::pulse

/*
 * Reads and writes the volumes of all channels as one vector, and converts between that vector and
 * a single level given by its loudest channel.
 */
#include "engine/channel_volumes.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/diagnostics.h"

namespace hushgate {

std::optional<std::vector<float>> readChannelVolumes(AudioHardware& audio, AudioObjectID device) {
  AudioPropertyValue value;
  if (audio.getPropertyData(device, kChannelVolumesAddress, value) != kAudioNoError) return std::nullopt;
  auto* volumes = std::get_if<std::vector<float>>(&value);
  // An empty vector counts as no volume, so a caller that gets a value has at least one channel.
  if (volumes == nullptr || volumes->empty()) return std::nullopt;
  return std::move(*volumes);
}

OSStatus writeChannelVolumes(AudioHardware& audio, AudioObjectID device, const std::vector<float>& volumes) {
  const OSStatus status = audio.setPropertyData(device, kChannelVolumesAddress, AudioPropertyValue{volumes});
  if (status != kAudioNoError)
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning,
             "setting the level of device " + std::to_string(device) + " failed: " + statusText(status));
  return status;
}

int levelPercent(const std::vector<float>& volumes) {
  const float loudest = volumes.empty() ? 0.0f : *std::max_element(volumes.begin(), volumes.end());
  // Rounded, not cut off: 0.29 held as a float is slightly less and would otherwise show as 28.
  return static_cast<int>(std::lround(static_cast<double>(loudest) * 100.0));
}

std::vector<float> levelScaledTo(const std::vector<float>& volumes, float fraction) {
  const float loudest = volumes.empty() ? 0.0f : *std::max_element(volumes.begin(), volumes.end());
  std::vector<float> scaled(volumes.size(), fraction);
  // Silent channels have no balance to keep and would divide by zero, so they stay at `fraction`.
  // Otherwise 0.4 and 0.8 scaled to 0.5 become 0.25 and 0.5.
  if (loudest > 0.0f)
    for (std::size_t i = 0; i < volumes.size(); ++i) scaled[i] = volumes[i] / loudest * fraction;
  return scaled;
}

}  // namespace hushgate

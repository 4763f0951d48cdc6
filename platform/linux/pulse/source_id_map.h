#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/audio_hardware.h"

namespace hushgate::pulse {

// Audio object ids of the sources: a fixed offset over the server's source index,
// so that 0 (unknown) and 1 (the system object) never name a source and an index
// passed where an id is expected does not silently hit another device.
constexpr AudioObjectID kSourceIdOffset = 0x100;
constexpr uint32_t kNoIndex = std::numeric_limits<uint32_t>::max();  // PA_INVALID_INDEX

constexpr std::optional<AudioObjectID> objectIdForSource(uint32_t sourceIndex) {
  if (sourceIndex >= kNoIndex - kSourceIdOffset) return std::nullopt;
  return sourceIndex + kSourceIdOffset;
}

constexpr std::optional<uint32_t> sourceIndexForObject(AudioObjectID object) {
  if (object < kSourceIdOffset || object >= kNoIndex) return std::nullopt;
  return object - kSourceIdOffset;
}

}  // namespace hushgate::pulse

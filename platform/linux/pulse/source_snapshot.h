#pragma once

#include <pulse/def.h>
#include <pulse/introspect.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hushgate::pulse {

struct SourcePort {
  std::string name;
  std::string description;
  friend bool operator==(const SourcePort&, const SourcePort&) = default;
};

// What the service needs of one pa_source_info, copied out of the callback so it
// outlives it and can be compared with the next info of the same source.
struct SourceSnapshot {
  uint32_t index = 0;
  std::string name;
  std::string description;
  // The server's serial of the object where it gives one ("object.serial"): unlike
  // the index, never reused for another object.
  std::string serial;
  bool isMonitor = false;
  bool mute = false;
  std::vector<uint32_t> channelVolumes;  // raw pa_volume_t per channel; empty when it has no volume
  std::vector<SourcePort> ports;
  uint32_t activePort = 0;  // 1-based position in `ports`, 0 when no port is active
  // The module that made the source (a remapped source's), PA_INVALID_INDEX for none.
  uint32_t ownerModule = PA_INVALID_INDEX;

  static SourceSnapshot fromInfo(const pa_source_info& info);

  // The volume as a scalar 0..1: element 0 is the average of the channels,
  // element 1 the first channel; absent for other elements or without volume.
  std::optional<float> volumeScalar(uint32_t element) const;
  // The description of the port with the 1-based id, absent when there is none.
  std::optional<std::string> portDescription(uint32_t portId) const;

  friend bool operator==(const SourceSnapshot&, const SourceSnapshot&) = default;
};

}  // namespace hushgate::pulse

#include "platform/linux/pulse/source_snapshot.h"

#include <pulse/def.h>
#include <pulse/proplist.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cstring>

namespace hushgate::pulse {
namespace {

std::string text(const char* value) { return value != nullptr ? std::string(value) : std::string(); }

float scalar(uint64_t raw) {
  return std::min(1.0f, static_cast<float>(static_cast<double>(raw) / static_cast<double>(PA_VOLUME_NORM)));
}

}  // namespace

SourceSnapshot SourceSnapshot::fromInfo(const pa_source_info& info) {
  SourceSnapshot snapshot;
  snapshot.index = info.index;
  snapshot.name = text(info.name);
  snapshot.description = text(info.description);
  if (info.proplist != nullptr) snapshot.serial = text(pa_proplist_gets(info.proplist, "object.serial"));
  snapshot.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
  snapshot.mute = info.mute != 0;
  snapshot.ownerModule = info.owner_module;
  if (pa_cvolume_valid(&info.volume) != 0) {
    snapshot.channelVolumes.assign(info.volume.values, info.volume.values + info.volume.channels);
  }
  if (info.ports != nullptr) {
    for (uint32_t i = 0; i < info.n_ports && info.ports[i] != nullptr; ++i) {
      const pa_source_port_info& port = *info.ports[i];
      snapshot.ports.push_back({text(port.name), text(port.description)});
      // Compared by name, not by pointer, so that a copied info still maps its active port.
      if (info.active_port != nullptr && info.active_port->name != nullptr && port.name != nullptr &&
          std::strcmp(info.active_port->name, port.name) == 0 && snapshot.activePort == 0) {
        snapshot.activePort = i + 1;
      }
    }
  }
  return snapshot;
}

std::optional<float> SourceSnapshot::volumeScalar(uint32_t element) const {
  if (channelVolumes.empty()) return std::nullopt;
  if (element == 1) return scalar(channelVolumes.front());
  if (element != 0) return std::nullopt;
  uint64_t sum = 0;
  for (uint32_t raw : channelVolumes) sum += raw;
  return scalar(sum / channelVolumes.size());
}

std::optional<std::string> SourceSnapshot::portDescription(uint32_t portId) const {
  if (portId == 0 || portId > ports.size()) return std::nullopt;
  const SourcePort& port = ports[portId - 1];
  return port.description.empty() ? port.name : port.description;
}

}  // namespace hushgate::pulse

#include "platform/linux/pulse/source_diff.h"

#include "platform/linux/pulse/source_properties.h"

namespace hushgate::pulse {

std::vector<AudioObjectPropertyAddress> SourceDiff::changes(const SourceSnapshot& before, const SourceSnapshot& after) {
  std::vector<AudioObjectPropertyAddress> changed;
  if (before.mute != after.mute) changed.push_back(SourceProperties::kMute);
  // Compared as the scalars a reader sees, so a change above full scale, which
  // reads the same, is no change.
  for (uint32_t element : {0u, 1u}) {
    if (before.volumeScalar(element) != after.volumeScalar(element))
      changed.push_back(SourceProperties::volume(element));
  }
  if (before.activePort != after.activePort) changed.push_back(SourceProperties::kDataSource);
  if (before.description != after.description || before.ports != after.ports)
    changed.push_back(SourceProperties::kHasChanged);
  return changed;
}

AudioObjectPropertyAddress SourceDiff::runningStateAddress() { return SourceProperties::kRunning; }

}  // namespace hushgate::pulse

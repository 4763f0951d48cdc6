#pragma once

#include <vector>

#include "platform/audio_hardware.h"
#include "platform/linux/pulse/source_snapshot.h"

namespace hushgate::pulse {

// The property addresses whose listeners a new info of a source concerns,
// compared with the last info seen of it: exactly what changed, nothing else.
class SourceDiff {
 public:
  static std::vector<AudioObjectPropertyAddress> changes(const SourceSnapshot& before, const SourceSnapshot& after);
  // The running state is not part of the source info; it changes on its own.
  static AudioObjectPropertyAddress runningStateAddress();
};

}  // namespace hushgate::pulse

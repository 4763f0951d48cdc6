#pragma once

#include <mutex>
#include <set>

#include "platform/audio_hardware.h"

namespace hushgate {

// Devices reported from the audio thread and not yet taken in by the main
// thread. Reports that come while one turn to take them is queued join it: a
// storm of them is one turn on the main thread, not thousands.
class PendingDevices {
 public:
  // True for the first report since the last take: the caller queues the turn.
  bool add(AudioObjectID device) {
    std::lock_guard lock(mutex_);
    const bool first = devices_.empty();
    devices_.insert(device);
    return first;
  }
  std::set<AudioObjectID> take() {
    std::lock_guard lock(mutex_);
    std::set<AudioObjectID> taken;
    taken.swap(devices_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::set<AudioObjectID> devices_;
};

}  // namespace hushgate

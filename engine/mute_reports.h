#pragma once

#include <map>
#include <mutex>
#include <set>

#include "platform/audio_hardware.h"

namespace hushgate {

// What the audio service's thread tells the main thread about mutes, gathered
// until the main thread takes it: devices whose mute changed, and how many
// unmutes of each the service undid under the lock rule. A storm of unmutes
// queues one piece of work, not one per unmute; the counts keep every one.
class MuteReports {
 public:
  struct Batch {
    std::set<AudioObjectID> changed;
    std::map<AudioObjectID, int> remuted;
  };

  // Any thread. True when nothing was waiting to be taken: the caller queues
  // the main thread's work then, and only then.
  bool changed(AudioObjectID device);
  bool remuted(AudioObjectID device);
  // Main thread: everything reported so far; reports from now on queue anew.
  Batch take();

 private:
  bool add(AudioObjectID device, bool remuted);

  std::mutex lock_;
  Batch pending_;
  bool waiting_ = false;
};

}  // namespace hushgate

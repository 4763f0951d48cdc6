#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio_hardware.h"

namespace hushgate::pulse {

// Audio object ids of the sources. The server reuses a source index at once (a
// source unloaded and loaded again in one burst may get its old index), so an id
// is given to one source object only: every new object at an index, and every
// object of a new server, gets an id never handed out before in this process, and
// an id whose object went is never valid again. 0 (unknown) and 1 (the system
// object) never name a source. Ids are drawn from one counter for the whole
// process, so two connections never share one either. Not thread-safe apart from
// that counter: the connection guards it with the mainloop lock.
class SourceIdMap {
 public:
  static constexpr AudioObjectID kFirstId = 0x100;

  struct Assigned {
    AudioObjectID id = kAudioObjectUnknown;
    // The id of another object that was at the index until now, retired by this call.
    std::optional<AudioObjectID> replaced;
  };

  // The identity of a source object as far as the server lets it be told apart
  // from another at the same index: its name, and its serial where the server
  // gives one. Two objects with the same identity at one index, without a removal
  // seen between them, cannot be told apart and share the id.
  static std::string identity(const std::string& name, const std::string& serial);

  // The id of the object now at the index: the current one when its identity
  // matches, else a new one. Empty only once the id space is used up.
  std::optional<Assigned> assign(uint32_t index, const std::string& identity);
  // The object at the index went; its id is retired.
  std::optional<AudioObjectID> retire(uint32_t index);
  // Every object went (a new server): every id is retired.
  std::vector<AudioObjectID> retireAll();

  std::optional<AudioObjectID> idOf(uint32_t index) const;
  // Empty for a retired id, one never handed out, 0 and 1.
  std::optional<uint32_t> indexOf(AudioObjectID id) const;
  bool sameObject(AudioObjectID id, const std::string& identity) const;

 private:
  struct Current {
    AudioObjectID id;
    std::string identity;
  };

  std::map<uint32_t, Current> byIndex_;
  std::unordered_map<AudioObjectID, uint32_t> byId_;
};

}  // namespace hushgate::pulse

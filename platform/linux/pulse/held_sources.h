#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/audio_hardware.h"
#include "platform/linux/pulse/source_id_map.h"
#include "platform/linux/pulse/source_snapshot.h"

namespace hushgate::pulse {

// The sources as the pulse thread last heard of them, with their ids, and whether
// that state may answer a read in place of a round trip to the server.
//
// Freshness. Every request for a source's state (a fetch of one source, or of the
// list) is stamped, when it is sent, with a write clock; every write of the program
// to a source sets that source's last write to the clock, advanced. Replies come in
// the order of the requests. The held state of a source answers a read only when
//  - the first lists of this server are in, and no list request is outstanding;
//  - no fetch of that source is outstanding: nothing the server reported about it
//    is still on its way;
//  - its state came from a fetch sent after the program's last write to it, so a
//    read that follows a write reflects the server's answer to a request sent
//    after the write (the lockability test reads real server state).
// The running state needs, instead of a fresh source, no outstanding stream fetch;
// the device list needs no outstanding fetch of a source not held yet.
// Otherwise the reader makes its own round trip. Whatever the server changes after
// a fetch is reported by an event, which leads to a fetch whose reply is applied
// here before any listener is called; so a reader answered from the held state is
// called again for every change it could not see yet.
//
// Lost updates. A reply is compared with the held state, which takes in the
// program's own acknowledged mute writes: "their unmute, our mute, their unmute"
// with both fetches reading 0 still differs from our acknowledged 1. And a fetch
// asked for because the server reported a change that reads mute 0 always calls the
// mute listener; a spurious call costs a cheap read, a missed one the lock.
//
// Not thread-safe: the connection guards it with the mainloop lock.
class HeldSources {
 public:
  struct Fetch {
    uint32_t index = 0;
    uint64_t stamp = 0;
    bool afterChange = false;  // asked for because the server reported a change
  };
  struct Change {
    AudioObjectID id;
    AudioObjectPropertyAddress address;
    friend bool operator==(const Change&, const Change&) = default;
  };
  // What applying a reply or an event changed, for the listeners.
  struct Update {
    std::vector<AudioObjectID> gone;  // objects that went; their listeners go with them
    bool listChanged = false;         // a device came or went
    std::vector<Change> changes;
    void merge(Update other);
  };

  // The running state of a source, and the applications recording from it, as
  // the stream tracker tells them.
  explicit HeldSources(std::function<bool(uint32_t index)> inUse,
                       std::function<std::vector<DeviceUser>(uint32_t index)> users = {})
      : inUse_(std::move(inUse)), users_(std::move(users)) {}

  Fetch fetchIssued(uint32_t index, bool afterChange);
  // `info` is null when the server had no such source any more.
  Update fetchAnswered(const Fetch& fetch, const SourceSnapshot* info);
  uint64_t listIssued();
  // The full list, monitors included: a held source it lacks went.
  Update listAnswered(uint64_t stamp, const std::vector<SourceSnapshot>& listing, bool afterChange);
  // A list request that failed: no held state answers until a later list is in.
  void listFailed();
  Update removed(uint32_t index);
  void outputsFetchIssued() { ++pendingOutputs_; }
  void outputsFetchAnswered();
  // The running state or the users of the source may have changed: a change when
  // either did, reported on the running-state address.
  std::optional<Change> runningMayHaveChanged(uint32_t index);
  void writeIssued(uint32_t index);
  // Whether writing this mute changes what the held state says, so that the server
  // reports the change with an event.
  bool expectsChange(uint32_t index, bool mute) const;
  // The server acknowledged the program's mute write to the object.
  Update writeAcknowledged(uint32_t index, AudioObjectID id, bool mute);
  // The server went: every id is retired, nothing is held.
  std::vector<AudioObjectID> reset();
  // The first lists of the server are in.
  void setLoaded();
  bool loaded() const { return loaded_; }

  // A device the main thread found in a list it read itself: its id, which it keeps
  // when the held state reads it later. `update` takes what was replaced.
  std::optional<AudioObjectID> listed(const SourceSnapshot& info, Update& update);
  std::optional<uint32_t> indexOf(AudioObjectID id) const { return ids_.indexOf(id); }
  std::optional<AudioObjectID> idAt(uint32_t index) const { return ids_.idOf(index); }
  bool sameObject(AudioObjectID id, const SourceSnapshot& info) const;
  // The state last held of the source at this index, fresh or not, or null.
  const SourceSnapshot* infoAt(uint32_t index) const;
  bool holds(uint32_t index) const;
  // The id of the source held under this name and serial (a PipeWire node's own
  // `node.name` and `object.serial`), if any.
  std::optional<AudioObjectID> idNamed(const std::string& name, const std::string& serial) const;
  bool fetchPending(uint32_t index) const { return pending(index) > 0; }
  // A monitor the held state has seen: its changes concern no device.
  bool isMonitor(uint32_t index) const;

  // The state last held of this very object, fresh or not: it answers only what
  // never changes for one object. A source known only from its first info, with
  // more of its news still on the way, is read by its UID at once.
  const SourceSnapshot* known(AudioObjectID id) const;
  // Null, or empty, when the held state is not provably fresh (see above).
  const SourceSnapshot* fresh(AudioObjectID id) const;
  std::optional<bool> freshRunning(AudioObjectID id) const;
  // Fresh under the same rule as the running state.
  std::optional<std::vector<DeviceUser>> freshUsers(AudioObjectID id) const;
  std::optional<std::vector<AudioObjectID>> freshDevices() const;

 private:
  struct Entry {
    AudioObjectID id = kAudioObjectUnknown;
    std::optional<SourceSnapshot> snapshot;
    bool inUse = false;
    std::vector<DeviceUser> users;
    uint64_t fetchedAt = 0;
    uint64_t lastWrite = 0;
  };

  void apply(uint64_t stamp, const SourceSnapshot& info, bool afterChange, Update& update);
  Entry* entryFor(uint32_t index, const SourceSnapshot& info, Update& update);
  bool listsSettled() const { return loaded_ && pendingLists_ == 0 && !listFailed_; }
  int pending(uint32_t index) const;

  std::vector<DeviceUser> usersOf(uint32_t index) const { return users_ ? users_(index) : std::vector<DeviceUser>{}; }

  std::function<bool(uint32_t)> inUse_;
  std::function<std::vector<DeviceUser>(uint32_t)> users_;
  SourceIdMap ids_;
  std::map<uint32_t, Entry> entries_;
  std::set<uint32_t> monitors_;
  std::map<uint32_t, int> pending_;  // outstanding fetches per index
  // Writes to sources not held yet (muted the moment they were announced), for
  // the entry each is about to get.
  std::map<uint32_t, uint64_t> earlyWrites_;
  int pendingLists_ = 0;
  int pendingOutputs_ = 0;
  uint64_t clock_ = 0;
  bool loaded_ = false;
  bool listFailed_ = false;
};

}  // namespace hushgate::pulse

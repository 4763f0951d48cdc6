#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"
#include "platform/linux/pulse/source_snapshot.h"

namespace hushgate::pulse {

// The program's rule for sources it has not seen (NewDeviceRule), carried out on
// the pulse thread: a source the server announces is muted in the same turn, before
// its info is even read, and a source of a new server's first list as soon as the
// list is in. The info asked for just before such a mute tells what the source was;
// a monitor, or a source whose UID the rule leaves open, gets its mute back.
//
// A source the guard muted stays in its charge until the program writes its mute;
// a rule that releases it meanwhile gives it back the mute it came with. Only
// sources that came unmuted are kept: one that came muted has nothing to get back.
//
// A release goes out only once the server acknowledged the guard's mute. A server
// may compare a mute request with the state it last saw and drop one that matches:
// "0" sent while the "1" before it is still being applied would be dropped, and the
// source would end up muted.
//
// Not thread-safe: the connection guards it with the mainloop lock.
class NewSourceGuard {
 public:
  // The sources the new rule releases now, each to be unmuted again; others it
  // releases go once their mute is acknowledged.
  std::vector<uint32_t> setRule(NewDeviceRule rule);
  const NewDeviceRule& rule() const { return rule_; }

  // The server announced the source: whether to mute it now. When true, the caller
  // has asked for the source's info just before the mute, and hands that info to
  // infoBeforeMute.
  bool mutesAnnounced(uint32_t index);
  // The info read just before the guard's mute of an announced source, or null
  // when the source was gone already.
  void infoBeforeMute(uint32_t index, const SourceSnapshot* info);
  // A source of the first list of a server: whether to mute it now.
  bool mutesListed(const SourceSnapshot& info);
  // The server answered the guard's mute of the source: true when the source is
  // to be released now.
  bool muteAnswered(uint32_t index, bool accepted);

  // The program wrote the source's mute itself: it is the program's from now on.
  void claimed(uint32_t index) { inCharge_.erase(index); }
  void removed(uint32_t index) { inCharge_.erase(index); }
  // The server went: its sources go with it, the rule stays.
  void reset() { inCharge_.clear(); }
  bool inCharge(uint32_t index) const { return inCharge_.contains(index); }
  // Some release waits for the answer to the guard's mute.
  bool releaseDue() const;

 private:
  struct Charge {
    bool infoKnown = false;
    std::string uid;
    bool muteAnswered = false;
    bool releaseDue = false;
  };

  NewDeviceRule rule_;
  std::map<uint32_t, Charge> inCharge_;
};

}  // namespace hushgate::pulse

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/audio_hardware.h"

namespace hushgate::pulse {

// The program's lock rule (LockRule), carried out on the pulse thread. A change
// event says only that something of a source changed, not what: for a source
// whose UID the rule locks, the connection sends a fetch and the mute back to
// back in the turn of the event. The fetch is answered first, so its answer
// tells whether the mute undid somebody's unmute; such a mute, once the server
// accepted it, is reported to the program, which decides what it means.
//
// The guard only ever writes "muted". The program's own "unmuted" to a source
// takes it out of the guard's reach until the program writes "muted" to it
// again, and goes out only once the guard's mutes of that source are answered:
// a server may drop a request that matches the state it last saw, so an unmute
// sent while a mute is still being applied could be lost.
//
// Not thread-safe: the connection guards it with the mainloop lock.
class LockGuard {
 public:
  void setRule(LockRule rule) { rule_ = std::move(rule); }

  // Whether a change of the source, known under `uid`, is answered with a mute.
  bool mutesOnChange(uint32_t index, const std::string& uid) const;
  void muteSent(uint32_t index) { ++inFlight_[index]; }
  // A change came while a mute of the guard is still unanswered: it is looked at
  // with one fetch and mute once that answer is in, rather than with a fetch and
  // a mute of its own. A storm of unmutes would otherwise become a storm of our
  // own requests, and every round trip of the program would wait behind them.
  void changedMeanwhile(uint32_t index) { changedMeanwhile_.insert(index); }
  // The answer is in: whether a change came meanwhile.
  bool takeChangedMeanwhile(uint32_t index) { return changedMeanwhile_.erase(index) > 0; }
  // The source as the fetch sent just ahead of the guard's mute read it.
  void readBeforeMute(uint32_t index, bool muted);
  // The server answered a mute of the guard: true when the mute undid an unmute
  // and took, so that it is to be reported.
  bool muteAnswered(uint32_t index, bool accepted);
  bool muteInFlight(uint32_t index) const { return inFlight_.contains(index); }

  // The program is about to write the source's mute.
  void programWrites(uint32_t index, bool mute);
  void removed(uint32_t index);
  // The server went; its indexes go with it, the rule stays.
  void reset();

 private:
  LockRule rule_;
  std::map<uint32_t, int> inFlight_;
  // Sources whose next answered mute undid an unmute.
  std::set<uint32_t> restoreDue_;
  std::set<uint32_t> unmutedByProgram_;
  std::set<uint32_t> changedMeanwhile_;
};

}  // namespace hushgate::pulse

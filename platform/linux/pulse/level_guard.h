#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/audio_hardware.h"
#include "platform/linux/pulse/source_snapshot.h"

namespace hushgate::pulse {

// The program's level rule (LevelRule), carried out on the pulse thread. A
// change event says only that something of a source changed; the fetch it
// brings tells the volumes, and a source whose UID the rule holds and whose
// volumes moved is given its held level back in the turn that fetch is
// answered. Each set-back the server accepted is reported to the program.
//
// The guard only ever writes volumes, and only the held ones: the program hands
// it a new level before writing it, so the program's own writes read as held.
// One set-back of a source is in flight at a time; a change that comes
// meanwhile is looked at with one fetch once it is answered, so a storm of
// changes is not answered with a storm of writes.
//
// Not thread-safe: the connection guards it with the mainloop lock.
class LevelGuard {
 public:
  void setRule(LevelRule rule) { rule_ = std::move(rule); }
  const LevelRule& rule() const { return rule_; }

  // The raw volumes to write to set the source back, or none when it is not
  // held, shows its held level, or has a set-back in flight (then it is looked
  // at again once that is answered).
  std::optional<std::vector<uint32_t>> setBackFor(const SourceSnapshot& info);
  void setBackSent(uint32_t index) { ++inFlight_[index]; }
  // The server answered a set-back: true when it took, to be reported.
  bool setBackAnswered(uint32_t index, bool accepted);
  bool setBackInFlight(uint32_t index) const { return inFlight_.contains(index); }
  // Whether a change came while the answered set-back was on its way.
  bool takeChangedMeanwhile(uint32_t index) { return changedMeanwhile_.erase(index) > 0; }

  void removed(uint32_t index);
  // The server went; its indexes go with it, the rule stays.
  void reset();

  // The server's raw volume of a level, and back.
  static std::vector<uint32_t> rawVolumes(const std::vector<float>& level);
  static std::vector<float> level(const std::vector<uint32_t>& raw);

 private:
  LevelRule rule_;
  std::map<uint32_t, int> inFlight_;
  std::set<uint32_t> changedMeanwhile_;
};

}  // namespace hushgate::pulse

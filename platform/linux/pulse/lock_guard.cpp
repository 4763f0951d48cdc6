#include "platform/linux/pulse/lock_guard.h"

namespace hushgate::pulse {

bool LockGuard::mutesOnChange(uint32_t index, const std::string& uid) const {
  return rule_.uids.contains(uid) && !unmutedByProgram_.contains(index);
}

void LockGuard::readBeforeMute(uint32_t index, bool muted) {
  // Replies come in the order of the requests: this answer belongs to the mute
  // sent right after its fetch, and comes after the answer to every mute before.
  if (muted)
    restoreDue_.erase(index);
  else
    restoreDue_.insert(index);
}

bool LockGuard::muteAnswered(uint32_t index, bool accepted) {
  if (auto it = inFlight_.find(index); it != inFlight_.end() && --it->second <= 0) inFlight_.erase(it);
  return restoreDue_.erase(index) > 0 && accepted;
}

void LockGuard::programWrites(uint32_t index, bool mute) {
  if (mute)
    unmutedByProgram_.erase(index);
  else
    unmutedByProgram_.insert(index);
}

void LockGuard::removed(uint32_t index) {
  inFlight_.erase(index);
  changedMeanwhile_.erase(index);
  restoreDue_.erase(index);
  unmutedByProgram_.erase(index);
}

void LockGuard::reset() {
  inFlight_.clear();
  changedMeanwhile_.clear();
  restoreDue_.clear();
  unmutedByProgram_.clear();
}

}  // namespace hushgate::pulse

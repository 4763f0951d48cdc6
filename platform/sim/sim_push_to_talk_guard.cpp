#include "platform/sim/sim_push_to_talk_guard.h"

namespace hushgate::sim {

bool SimPushToTalkGuard::guardHold(const std::vector<std::string>& uids) {
  if (!available_) return false;
  guarded_ = uids;
  holds_.push_back(uids);
  if (whenGuarded_) whenGuarded_();
  return true;
}

void SimPushToTalkGuard::holdEnded() { guarded_.reset(); }

bool SimPushToTalkGuard::takeOpenAtStopMark() {
  const bool mark = mark_;
  mark_ = false;
  return mark;
}

}  // namespace hushgate::sim

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/push_to_talk_guard.h"

namespace hushgate::sim {

// A guardian in memory: what it was told to guard, whether it can, and the
// mark an earlier run may have left.
class SimPushToTalkGuard : public PushToTalkGuard {
 public:
  bool guardHold(const std::vector<std::string>& uids) override;
  void holdEnded() override;
  bool takeOpenAtStopMark() override;

  // Test driver.
  void setAvailable(bool available) { available_ = available; }
  void leaveOpenAtStopMark() { mark_ = true; }
  // Runs inside every guardHold that succeeds, to look at the machine then.
  void setWhenGuarded(std::function<void()> hook) { whenGuarded_ = std::move(hook); }
  // The UIDs a crash now would mute; absent with no hold guarded.
  const std::optional<std::vector<std::string>>& guarded() const { return guarded_; }
  // Every hold told, in order.
  const std::vector<std::vector<std::string>>& holds() const { return holds_; }

 private:
  std::function<void()> whenGuarded_;
  bool available_ = true;
  bool mark_ = false;
  std::optional<std::vector<std::string>> guarded_;
  std::vector<std::vector<std::string>> holds_;
};

}  // namespace hushgate::sim

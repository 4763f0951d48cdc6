#include "platform/sim/sim_control_service.h"

#include "platform/sim/manual_clock.h"

namespace hushgate::sim {

void SimControlService::publish(const ControlState& state) {
  if (state_ == state) return;
  state_ = state;
  ++changes_;
}

void SimControlService::accessChanged(const std::string& uid, bool inUse, const std::vector<DeviceUser>& users) {
  signals_.push_back({Signal::Kind::AccessChanged, uid, inUse, users, 0, clock_.now()});
}

void SimControlService::accessDenied(const std::string& uid, uint32_t count) {
  signals_.push_back({Signal::Kind::AccessDenied, uid, false, {}, count, clock_.now()});
}

ControlReply SimControlService::reply(std::shared_ptr<std::optional<ControlAnswer>> now) {
  return [this, now = std::move(now)](ControlAnswer answer) {
    *now = answer;
    answer_ = answer;
    answers_.push_back(answer);
  };
}

bool SimControlService::served(const std::optional<ControlAnswer>& now) {
  // One that waits for its turn is not refused yet.
  return !now || *now == ControlAnswer::Done;
}

bool SimControlService::lockAll(const ControlCaller& caller) {
  if (requests_ == nullptr) return false;
  auto now = std::make_shared<std::optional<ControlAnswer>>();
  requests_->lockAll(true, caller, reply(now));
  return served(*now);
}

bool SimControlService::unlockAll(const ControlCaller& caller) {
  if (requests_ == nullptr) return false;
  auto now = std::make_shared<std::optional<ControlAnswer>>();
  requests_->lockAll(false, caller, reply(now));
  return served(*now);
}

bool SimControlService::setLocked(const std::string& uid, bool locked, const ControlCaller& caller) {
  if (requests_ == nullptr) return false;
  auto now = std::make_shared<std::optional<ControlAnswer>>();
  requests_->setLocked(uid, locked, caller, reply(now));
  return served(*now);
}

}  // namespace hushgate::sim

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

bool SimControlService::served(ControlAnswer answer) {
  answer_ = answer;
  return answer == ControlAnswer::Done;
}

bool SimControlService::lockAll(const ControlCaller& caller) {
  return requests_ != nullptr && served(requests_->lockAll(true, caller));
}

bool SimControlService::unlockAll(const ControlCaller& caller) {
  return requests_ != nullptr && served(requests_->lockAll(false, caller));
}

bool SimControlService::setLocked(const std::string& uid, bool locked, const ControlCaller& caller) {
  return requests_ != nullptr && served(requests_->setLocked(uid, locked, caller));
}

}  // namespace hushgate::sim

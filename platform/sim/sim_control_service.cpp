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

bool SimControlService::lockAll() {
  if (requests_ == nullptr) return false;
  requests_->lockAll(true);
  return true;
}

bool SimControlService::unlockAll() {
  if (requests_ == nullptr) return false;
  requests_->lockAll(false);
  return true;
}

bool SimControlService::setLocked(const std::string& uid, bool locked) {
  return requests_ != nullptr && requests_->setLocked(uid, locked);
}

}  // namespace hushgate::sim

#include "platform/linux/pulse/new_source_guard.h"

#include <algorithm>
#include <utility>

namespace hushgate::pulse {

std::vector<uint32_t> NewSourceGuard::setRule(NewDeviceRule rule) {
  rule_ = std::move(rule);
  std::vector<uint32_t> released;
  for (auto it = inCharge_.begin(); it != inCharge_.end();) {
    // One whose info is still on its way is judged when it comes.
    if (!it->second.infoKnown || rule_.mutes(it->second.uid)) {
      ++it;
    } else if (it->second.muteAnswered) {
      released.push_back(it->first);
      it = inCharge_.erase(it);
    } else {
      it->second.releaseDue = true;
      ++it;
    }
  }
  return released;
}

bool NewSourceGuard::mutesAnnounced(uint32_t index) {
  // Nothing is known of the source yet, not even whether it is a monitor: with a
  // rule that mutes any UID at all, it is muted first and looked at after.
  if (!rule_.mute) return false;
  inCharge_[index] = Charge{};
  return true;
}

void NewSourceGuard::infoBeforeMute(uint32_t index, const SourceSnapshot* info) {
  auto it = inCharge_.find(index);
  if (it == inCharge_.end() || it->second.infoKnown) return;
  if (info == nullptr || info->mute) {
    inCharge_.erase(it);
    return;
  }
  it->second.infoKnown = true;
  it->second.uid = info->name;
  if (info->isMonitor || !rule_.mutes(info->name)) it->second.releaseDue = true;
}

bool NewSourceGuard::mutesListed(const SourceSnapshot& info) {
  if (info.isMonitor || info.mute || !rule_.mutes(info.name)) return false;
  inCharge_[info.index] = Charge{true, info.name, false, false};
  return true;
}

bool NewSourceGuard::muteAnswered(uint32_t index, bool accepted) {
  auto it = inCharge_.find(index);
  if (it == inCharge_.end()) return false;
  // A mute the server refused left the source as it came: nothing to give back.
  if (!accepted || it->second.releaseDue) {
    const bool release = accepted;
    inCharge_.erase(it);
    return release;
  }
  it->second.muteAnswered = true;
  return false;
}

bool NewSourceGuard::releaseDue() const {
  return std::any_of(inCharge_.begin(), inCharge_.end(), [](const auto& entry) { return entry.second.releaseDue; });
}

}  // namespace hushgate::pulse

#include "platform/linux/pulse/new_source_guard.h"

#include <algorithm>
#include <utility>

namespace hushgate::pulse {

std::vector<uint32_t> NewSourceGuard::setRule(NewDeviceRule rule) {
  rule_ = std::move(rule);
  std::vector<uint32_t> released;
  for (auto it = held_.begin(); it != held_.end();) {
    // One whose info is still on its way is judged when it comes.
    if (!it->second.infoKnown || rule_.mutes(it->second.uid)) {
      ++it;
    } else if (it->second.muteAnswered) {
      released.push_back(it->first);
      it = held_.erase(it);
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
  held_[index] = Held{};
  return true;
}

void NewSourceGuard::infoBeforeMute(uint32_t index, const SourceSnapshot* info) {
  auto it = held_.find(index);
  if (it == held_.end() || it->second.infoKnown) return;
  if (info == nullptr || info->mute) {
    held_.erase(it);
    return;
  }
  it->second.infoKnown = true;
  it->second.uid = info->name;
  if (info->isMonitor || !rule_.mutes(info->name)) it->second.releaseDue = true;
}

bool NewSourceGuard::mutesListed(const SourceSnapshot& info) {
  if (info.isMonitor || info.mute || !rule_.mutes(info.name)) return false;
  held_[info.index] = Held{true, info.name, false, false};
  return true;
}

bool NewSourceGuard::muteAnswered(uint32_t index, bool accepted) {
  auto it = held_.find(index);
  if (it == held_.end()) return false;
  // A mute the server refused left the source as it came: nothing to give back.
  if (!accepted || it->second.releaseDue) {
    const bool release = accepted;
    held_.erase(it);
    return release;
  }
  it->second.muteAnswered = true;
  return false;
}

bool NewSourceGuard::releaseDue() const {
  return std::any_of(held_.begin(), held_.end(), [](const auto& entry) { return entry.second.releaseDue; });
}

}  // namespace hushgate::pulse

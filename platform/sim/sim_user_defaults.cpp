#include "platform/sim/sim_user_defaults.h"

namespace hushgate::sim {

std::optional<DefaultsValue> SimUserDefaults::objectForKey(const std::string& key) const {
  record_.append("defaults.get " + key);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void SimUserDefaults::setObject(const std::string& key, const DefaultsValue& value) {
  record_.append("defaults.set " + key);
  values_[key] = value;
  writeLog_.emplace_back(key, value);
  changed();
}

std::optional<bool> SimUserDefaults::deviceUnlockedForUid(const std::string& uid) const {
  record_.append("defaults.getDeviceUnlocked " + uid);
  auto found = deviceMemory_.find(uid);
  if (found == deviceMemory_.end()) return std::nullopt;
  return found->second;
}

void SimUserDefaults::setDeviceUnlockedForUid(const std::string& uid, bool unlocked) {
  record_.append("defaults.setDeviceUnlocked " + uid + (unlocked ? " 1" : " 0"));
  deviceMemory_[uid] = unlocked;
  deviceWriteLog_.emplace_back(uid, unlocked);
  changed();
}

std::set<std::string> SimUserDefaults::uidsRememberedUnlocked() const {
  std::set<std::string> uids;
  for (const auto& [uid, unlocked] : deviceMemory_)
    if (unlocked) uids.insert(uid);
  return uids;
}

bool SimUserDefaults::deviceMutedByProgramForUid(const std::string& uid) const {
  auto found = programMuted_.find(uid);
  return found != programMuted_.end() && found->second;
}

void SimUserDefaults::setDeviceMutedByProgramForUid(const std::string& uid, bool muted) {
  programMuted_[uid] = muted;
  programMuteLog_.emplace_back(uid, muted);
  changed();
}

void SimUserDefaults::changed() {
  if (!saveFailure_ && !unsaved_) return;
  unsaved_ = true;
  if (saveQueued_) return;
  saveQueued_ = true;
  runLoop_.performOnMainThread([this] {
    saveQueued_ = false;
    save();
  });
}

void SimUserDefaults::synchronize() {
  if (unsaved_) save();
}

void SimUserDefaults::save() {
  if (saveFailure_) {
    ++failedSaves_;
    if (delegate_ != nullptr) delegate_->settingsNotSaved({kFilePath, *saveFailure_});
    return;
  }
  unsaved_ = false;
  ++savesAfterFailure_;
  if (delegate_ != nullptr) delegate_->settingsSaved();
}

std::optional<std::vector<float>> SimUserDefaults::deviceHeldLevelForUid(const std::string& uid) const {
  auto found = heldLevels_.find(uid);
  if (found == heldLevels_.end()) return std::nullopt;
  return found->second;
}

void SimUserDefaults::setDeviceHeldLevelForUid(const std::string& uid, const std::optional<std::vector<float>>& level) {
  if (level)
    heldLevels_[uid] = *level;
  else
    heldLevels_.erase(uid);
}

}  // namespace hushgate::sim

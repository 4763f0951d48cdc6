/*
 * Keeps a map from UID to channel levels, stores it in the user defaults and hands it to the audio
 * service as the level rule. The stored memory of a microphone has three states: none yet, a level
 * to hold, or an empty vector for one that was released. Each listing rebuilds the map from that
 * memory, while turning the switch discards the memory and starts from the devices' present
 * levels. A change of the map has to be followed by publishRule, or the service goes on enforcing
 * the old levels.
 */
#include "engine/level_hold.h"

#include <algorithm>

#include "engine/channel_volumes.h"

namespace hushgate {

void LevelHold::setEnabled(bool on) {
  enabled_ = on;
  levels_.clear();
  // Releases are forgotten too, so a microphone released earlier is held again once the switch is
  // turned on.
  defaults_.forgetHeldLevels();
  if (on)
    for (const HoldableMicrophone& microphone : listed_) takeLevel(microphone);
  publishRule();
}

void LevelHold::restore(bool on) {
  enabled_ = on;
  // Passed by value, so the list is copied before it is replaced. While nothing is listed yet this
  // holds nothing, and the first discovery pass brings the levels in.
  setMicrophones(listed_);
}

bool LevelHold::takeLevel(const HoldableMicrophone& microphone) {
  if (!microphone.uid) return false;
  const std::optional<std::vector<float>> level = readChannelVolumes(audio_, microphone.deviceId);
  // Nothing is stored, so the next listing finds no memory and tries again.
  if (!level) return false;
  levels_[*microphone.uid] = *level;
  defaults_.setDeviceHeldLevelForUid(*microphone.uid, *level);
  return true;
}

void LevelHold::setMicrophones(std::vector<HoldableMicrophone> listed) {
  listed_ = std::move(listed);
  levels_.clear();
  // Points into listed_, which must not change before the writes at the end.
  std::vector<const HoldableMicrophone*> remembered;
  if (enabled_) {
    for (const HoldableMicrophone& microphone : listed_) {
      // Of two listed microphones with one UID, the first that gets a level decides it.
      if (!microphone.uid || levels_.contains(*microphone.uid)) continue;
      const std::optional<std::vector<float>> memory = defaults_.deviceHeldLevelForUid(*microphone.uid);
      if (!memory) {
        takeLevel(microphone);
      } else if (!memory->empty()) {
        levels_[*microphone.uid] = *memory;
        remembered.push_back(&microphone);
      }
    }
  }
  // Handed over before any write, so that none of them is set back.
  publishRule();
  for (const HoldableMicrophone* microphone : remembered) setBack(*microphone);
}

bool LevelHold::setBack(const HoldableMicrophone& microphone) {
  // The caller makes sure that the microphone has a UID and a held level; `at` throws otherwise.
  const std::vector<float>& held = levels_.at(*microphone.uid);
  const std::optional<std::vector<float>> now = readChannelVolumes(audio_, microphone.deviceId);
  if (!now || LevelRule::matches(held, *now)) return false;
  const std::vector<float> level = LevelRule::forChannels(held, now->size());
  // Compared again once fitted to the channels the device shows now, for instance a level held for
  // two channels on a device that shows one. A change event caused by the program's own write also
  // stops at these comparisons, as the level is already there.
  if (LevelRule::matches(level, *now)) return false;
  return writeChannelVolumes(audio_, microphone.deviceId, level) == kAudioNoError;
}

const HoldableMicrophone* LevelHold::microphone(AudioObjectID device) const {
  auto found = std::find_if(listed_.begin(), listed_.end(),
                            [&](const HoldableMicrophone& microphone) { return microphone.deviceId == device; });
  return found == listed_.end() ? nullptr : &*found;
}

const HoldableMicrophone* LevelHold::listedUid(const std::string& uid) const {
  auto found = std::find_if(listed_.begin(), listed_.end(),
                            [&](const HoldableMicrophone& microphone) { return microphone.uid == uid; });
  return found == listed_.end() ? nullptr : &*found;
}

const HoldableMicrophone* LevelHold::levelChanged(AudioObjectID device) {
  if (!enabled_) return nullptr;
  const HoldableMicrophone* changed = microphone(device);
  if (changed == nullptr || !changed->uid || !levels_.contains(*changed->uid)) return nullptr;
  return setBack(*changed) ? changed : nullptr;
}

LevelHold::Outcome LevelHold::hold(const std::string& uid, float fraction) {
  if (!enabled_) return Outcome::NotHolding;
  const HoldableMicrophone* microphone = listedUid(uid);
  if (microphone == nullptr) return Outcome::NoSuchMicrophone;
  const std::optional<std::vector<float>> now = readChannelVolumes(audio_, microphone->deviceId);
  if (!now) return Outcome::NoLevel;
  const auto held = levels_.find(uid);
  const std::optional<std::vector<float>> before =
      held == levels_.end() ? std::nullopt : std::optional<std::vector<float>>(held->second);
  // Scaled from the held level where there is one, so a balance that another client has just
  // altered is not taken over. Held channels of 0.8 and 0.4 asked for 0.4 become 0.4 and 0.2.
  const std::vector<float> level = levelScaledTo(LevelRule::forChannels(before.value_or(*now), now->size()), fraction);
  levels_[uid] = level;
  // The service must know the new level before it is written, or it would enforce the old one
  // against it.
  publishRule();
  if (writeChannelVolumes(audio_, microphone->deviceId, level) != kAudioNoError) {
    // The device kept its level, so the hold stays as it was.
    if (before)
      levels_[uid] = *before;
    else
      levels_.erase(uid);
    publishRule();
    return Outcome::NoLevel;
  }
  // Stored only after the write succeeded, so a level the device refused is not brought back by a
  // later listing.
  defaults_.setDeviceHeldLevelForUid(uid, level);
  return Outcome::Done;
}

LevelHold::Outcome LevelHold::release(const std::string& uid) {
  if (!enabled_) return Outcome::NotHolding;
  if (listedUid(uid) == nullptr) return Outcome::NoSuchMicrophone;
  levels_.erase(uid);
  // The empty vector records the release: with no entry at all, the next listing would hold the
  // microphone at its level then.
  defaults_.setDeviceHeldLevelForUid(uid, std::vector<float>{});
  publishRule();
  return Outcome::Done;
}

std::map<std::string, int> LevelHold::heldPercents() const {
  std::map<std::string, int> percents;
  for (const auto& [uid, level] : levels_) percents[uid] = levelPercent(level);
  return percents;
}

std::optional<int> LevelHold::heldPercent(const std::optional<std::string>& uid) const {
  if (!uid) return std::nullopt;
  auto found = levels_.find(*uid);
  if (found == levels_.end()) return std::nullopt;
  return levelPercent(found->second);
}

bool LevelHold::dueToTell(const std::string& uid, double now) {
  auto told = lastTold_.find(uid);
  // A refusal does not move the time: told at 100, a microphone is refused at 159 and told again
  // at 160.
  if (told != lastTold_.end() && now - told->second < kTellInterval) return false;
  lastTold_[uid] = now;
  return true;
}

void LevelHold::publishRule() {
  LevelRule rule{levels_};
  // Nothing is published at first, so even an empty rule is handed over once; after that, only a
  // different one is.
  if (published_ == rule) return;
  audio_.setLevelRule(rule);
  published_ = std::move(rule);
}

}  // namespace hushgate

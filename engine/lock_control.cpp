#include <algorithm>

#include "alerts/announcement_texts.h"
#include "app/app_delegate.h"
#include "app/menu_texts.h"
#include "app/name_shortening.h"
#include "engine/audio_device.h"
#include "platform/diagnostics.h"
#include "text/text_format.h"

namespace hushgate {

using namespace announcement_texts;
namespace {

constexpr double kMuteRetryDelay = 0.1;
// About five seconds of retries; a device that goes away stops them sooner.
constexpr int kMuteRetryLimit = 50;
// How long a switch that took the test's writes has to show them, by a change
// event or a read, before it counts as missing.
constexpr double kSwitchVerdictDelay = 1.0;
// Under a storm of unmutes the service keeps the lock in the turn of each one;
// the walk that announces and counts them runs at most this often.
constexpr double kDenialWalkInterval = 0.1;

}  // namespace

void AppDelegate::setLock(bool lock, int ofMic) {
  // A panel can deliver a click for a row that is no longer shown.
  if (ofMic < 0 || ofMic >= items_.microphoneRows) return;
  applyLock(lock, static_cast<size_t>(ofMic), true);
}

bool AppDelegate::applyLock(bool lock, std::size_t index, bool unmuteWhenUnlocked) {
  if (index >= microphones_.size()) return false;
  Microphone& microphone = microphones_[index];
  const bool wasLocked = microphone.locked;
  bool unmuted = false;
  bool unlockFailed = false;
  if (!lock && unmuteWhenUnlocked) {
    // Released before the write, so that nothing holding it on the program's
    // behalf mutes it again.
    microphone.locked = false;
    syncLockAllStates();
    unmuted = unmuteTook(microphone.deviceId);
    if (!unmuted) {
      // The device stays muted, so it stays locked: nothing says "Unlocked".
      lock = true;
      unlockFailed = true;
      microphone.accessState = AccessLocked;
    }
  }
  const bool lockChanges = wasLocked != lock;
  microphone.locked = lock;
  if (microphone.uid) platform_.defaults.setDeviceUnlockedForUid(*microphone.uid, !lock);
  syncRowLockState(index);
  if (lock) {
    // A push-to-talk hold keeps it open until the release, which mutes it.
    if (!openForPushToTalk(microphone.deviceId)) {
      const OSStatus status = setInputMute(platform_.audio, microphone.deviceId, 1);
      if (status != kAudioNoError) scheduleMuteRetry(true);
    }
    rememberProgramMute(microphone.uid, true);
    if (static_cast<int>(index) >= items_.microphoneRows) tellNotListed(microphone);
  } else if (unmuted) {
    rememberProgramMute(microphone.uid, false);
  }
  microphone.savedVolume = readInputVolume(platform_.audio, microphone.deviceId);
  syncLockAllStates();
  if (lockChanges) events_.lockChanged(microphone);
  checkAccess();
  if (unlockFailed) tellCannotUnlock(microphone.name);
  return lockChanges;
}

void AppDelegate::syncRowLockState(std::size_t index) {
  if (static_cast<int>(index) >= items_.microphoneRows) return;
  const bool locked = microphones_[index].locked;
  items_.micUnlockedItems[index]->setState(locked ? kOffState : kOnState);
  items_.micLockedItems[index]->setState(locked ? kOnState : kOffState);
}

bool AppDelegate::unmuteTook(AudioObjectID device) {
  MuteEvidence unmute(0);
  unmute.wrote(setInputMute(platform_.audio, device, 0));
  unmute.read(readInputMute(platform_.audio, device));
  return unmute.verdict() == MuteEvidence::Verdict::Works;
}

void AppDelegate::tellCannotUnlock(const std::string& fullName) {
  const std::string name = microphones_.shownName(fullName);
  notifyPopup(formatText(tr(kCannotUnlock), {name}), formatText(tr(kCannotUnlockLog), {name}), false,
              images_.statusLockImage);
}

void AppDelegate::tellCannotLock(AudioObjectID device, const std::string& fullName) {
  const std::string name = microphones_.shownName(fullName);
  SwitchWatch& watch = switchWatch_[device];
  if (watch.told) return;
  watch.told = true;
  notifyPopup(formatText(tr(kCannotLock), {name}), formatText(tr(kCannotLockLog), {name}), false,
              images_.statusAlertImage);
}

void AppDelegate::rememberProgramMute(const std::optional<std::string>& uid, bool muted) {
  if (!uid || platform_.defaults.deviceMutedByProgramForUid(*uid) == muted) return;
  platform_.defaults.setDeviceMutedByProgramForUid(*uid, muted);
}

bool AppDelegate::programMuted(const std::optional<std::string>& uid) const {
  return uid && platform_.defaults.deviceMutedByProgramForUid(*uid);
}

void AppDelegate::syncLockAllStates() {
  const LockSummary summary = lockSummary();
  items_.unlockAllItem->setState(summary == NoneLocked ? kOnState : kOffState);
  items_.lockAllItem->setState(summary == AllLocked ? kOnState : kOffState);
  items_.lockSpecificItem->setState(summary == Mixed ? kOnState : kOffState);
  publishRules();
}

void AppDelegate::tellNotListed(Microphone& microphone) {
  if (microphone.toldNotListed) return;
  microphone.toldNotListed = true;
  const std::string name = microphones_.shownName(microphone.name);
  notifyPopup(formatText(tr(kLockedNotListed), {name}), formatText(tr(kLockedNotListedLog), {name}), false,
              images_.statusLockImage);
}

bool AppDelegate::setLockForUid(const std::string& uid, bool lock) {
  const int index = microphones_.indexForUid(uid);
  if (index < 0) return false;
  applyLock(lock, static_cast<size_t>(index), true);
  return true;
}

void AppDelegate::setLockAll(int lock) {
  if (microphones_.empty()) {
    notifyPopup(tr(menu_texts::kNoLockable), tr(kNoLockableLog), false, images_.statusAlertImage);
    return;
  }
  if (lockSummary() == lock) return;
  if (lock == 0) {
    unlockAll();
    return;
  }
  if (microphones_.size() == 1)
    notifyPopup(std::nullopt, formatText(tr(kOneLockedLog), {microphones_.shownName(microphones_[0].name)}), false,
                images_.statusLockImage);
  else
    notifyPopup(std::nullopt, tr(kAllLockedLog), false, images_.statusLockImage);
  for (std::size_t index = 0; index < microphones_.size(); ++index) {
    // Announced once above, not once per microphone by the access check.
    microphones_[index].accessState = AccessLocked;
    applyLock(true, index, true);
  }
}

void AppDelegate::unlockAll() {
  // Only a microphone that showed its unmute is said to be unlocked, so the
  // unmutes come before the announcement; each is released before it is written.
  const std::size_t count = microphones_.size();
  std::vector<bool> wasLocked(count);
  for (size_t i = 0; i < count; ++i) {
    wasLocked[i] = microphones_[i].locked;
    microphones_[i].locked = false;
  }
  syncLockAllStates();
  std::vector<bool> unmuted(count);
  for (size_t i = 0; i < count; ++i) unmuted[i] = unmuteTook(microphones_[i].deviceId);
  const auto took = static_cast<size_t>(std::count(unmuted.begin(), unmuted.end(), true));
  if (took == count) {
    if (count == 1)
      notifyPopup(std::nullopt, formatText(tr(kOneUnlockedLog), {microphones_.shownName(microphones_[0].name)}), false,
                  images_.statusOpenImage);
    else
      notifyPopup(std::nullopt, tr(kAllUnlockedLog), false, images_.statusOpenImage);
  } else {
    for (size_t i = 0; i < count; ++i)
      if (unmuted[i])
        notifyPopup(std::nullopt, formatText(tr(kOneUnlockedLog), {microphones_.shownName(microphones_[i].name)}),
                    false, images_.statusOpenImage);
  }
  // Every microphone is given its outcome before any access check sees it.
  for (size_t i = 0; i < count; ++i) {
    Microphone& microphone = microphones_[i];
    microphone.accessState = unmuted[i] ? AccessUnlocked : AccessLocked;
    microphone.locked = !unmuted[i];
    // Read anew as each one's own unlock reads it, so the unlock is no volume change.
    microphone.savedVolume = readInputVolume(platform_.audio, microphone.deviceId);
  }
  for (size_t i = 0; i < count; ++i) {
    if (unmuted[i]) rememberProgramMute(microphones_[i].uid, false);
    // Written already: the microphone only takes what the device showed.
    microphones_[i].locked = wasLocked[i];
    applyLock(!unmuted[i], i, false);
    if (!unmuted[i]) tellCannotUnlock(microphones_[i].name);
  }
}

void AppDelegate::scheduleMuteRetry(bool newLock) {
  // A lock just written gets the whole budget again, so one device that keeps
  // refusing cannot use up the retries of every microphone locked after it.
  if (newLock) muteRetries_ = 0;
  if (muteRetryPending_) return;
  if (muteRetries_ >= kMuteRetryLimit) {
    // Said once: a device that keeps refusing would otherwise say it at every change.
    if (muteRetries_ == kMuteRetryLimit)
      diagnose(DiagnosticArea::audio, DiagnosticLevel::warning,
               "gave up muting a locked microphone again after " + std::to_string(kMuteRetryLimit) +
                   " tries; its next change or a new lock tries again");
    muteRetries_ = kMuteRetryLimit + 1;
    return;
  }
  if (muteRetries_ == 0)
    diagnose(DiagnosticArea::audio, DiagnosticLevel::info, "a locked microphone is not muted yet: trying again");
  ++muteRetries_;
  muteRetryPending_ = true;
  platform_.runLoop.performAfterDelay(this, kMuteRetryDelay, {kRunLoopCommonModes, kDefaultRunLoopMode}, [this] {
    muteRetryPending_ = false;
    // Any denial was announced when it happened; a retry only mutes.
    enforceLocks(false);
  });
}

void AppDelegate::muteChange() { enforceLocks(true); }

void AppDelegate::muteChangeOf(AudioObjectID device) {
  noteSwitchChange(device);
  muteChange();
}

void AppDelegate::drainMuteReports() {
  setTime();
  if (lastDenialWalk_) {
    const double since = clock_.clockNow - *lastDenialWalk_;
    if (since >= 0 && since < kDenialWalkInterval) {
      platform_.runLoop.performAfterDelay(this, kDenialWalkInterval - since, {kRunLoopCommonModes, kDefaultRunLoopMode},
                                          [this] { walkMuteReports(); });
      return;
    }
  }
  walkMuteReports();
}

void AppDelegate::walkMuteReports() {
  MuteReports::Batch batch = muteReports_.take();
  for (const auto& [device, count] : batch.remuted) remutedByService_[device] += count;
  // A change the device showed, as any other: the one walk announces them all.
  for (const auto& [device, count] : batch.remuted) noteSwitchChange(device);
  for (AudioObjectID device : batch.changed) noteSwitchChange(device);
  muteChange();
}

void AppDelegate::noteSwitchChange(AudioObjectID device) {
  if (auto watch = switchWatch_.find(device);
      watch != switchWatch_.end() && watch->second.muted.verdict() == MuteEvidence::Verdict::Open) {
    watch->second.muted.changed(readInputMute(platform_.audio, device));
    // One listed without lock has shown its switch after all: a pass gives it its row.
    if (watch->second.judged && watch->second.muted.verdict() == MuteEvidence::Verdict::Works) updateDeviceList();
  }
}

void AppDelegate::judgeSwitches() {
  judgePending_ = false;
  bool demote = false;
  for (auto& [device, watch] : switchWatch_) {
    if (watch.judged || watch.muted.verdict() != MuteEvidence::Verdict::Open) continue;
    if (!microphones_.isLocked(device)) continue;
    // One more look, for a device whose change events never came.
    watch.muted.wrote(setInputMute(platform_.audio, device, 1));
    watch.muted.read(readInputMute(platform_.audio, device));
    if (watch.muted.verdict() != MuteEvidence::Verdict::Open) continue;
    watch.judged = true;
    demote = true;
  }
  if (demote) updateDeviceList();
}

void AppDelegate::scheduleSwitchVerdict() {
  if (judgePending_) return;
  judgePending_ = true;
  platform_.runLoop.performAfterDelay(this, kSwitchVerdictDelay, {kRunLoopCommonModes, kDefaultRunLoopMode},
                                      [this] { judgeSwitches(); });
}

void AppDelegate::noteMuteRead(AudioObjectID device, int32_t mute) {
  if (auto watch = switchWatch_.find(device); watch != switchWatch_.end()) watch->second.muted.read(mute);
}

void AppDelegate::enforceLocks(bool announce) {
  setTime();
  AudioHardware& audio = platform_.audio;
  // A locked device whose mute did not take, or cannot be read while the device
  // is still listed, may be open: it is looked at again shortly.
  bool again = false;
  std::optional<std::optional<std::vector<AudioObjectID>>> listed;
  const auto stillListed = [&](AudioObjectID device) {
    if (!listed) listed = readDeviceList(audio);
    return !*listed || std::find((*listed)->begin(), (*listed)->end(), device) != (*listed)->end();
  };
  // An unmute the audio service undid before this read counts as one this walk
  // found: the denial is the same, only who muted again differs.
  const auto remuted = [&](AudioObjectID device) {
    if (!announce) return 0;
    const auto found = remutedByService_.find(device);
    if (found == remutedByService_.end()) return 0;
    const int count = found->second;
    remutedByService_.erase(found);
    return count;
  };
  for (std::size_t index = 0; index < microphones_.size(); ++index) {
    Microphone& microphone = microphones_[index];
    if (!microphone.locked || openForPushToTalk(microphone.deviceId)) continue;
    const int32_t mute = readInputMute(audio, microphone.deviceId);
    noteMuteRead(microphone.deviceId, mute);
    const int remutedByService = remuted(microphone.deviceId);
    if (mute == 0 && setInputMute(audio, microphone.deviceId, 1) != kAudioNoError) again = true;
    if (mute < 0 && stillListed(microphone.deviceId)) again = true;
    if (announce && (mute == 0 || remutedByService > 0)) {
      // One unmute open at this read and every one the service undid before it.
      const int count = std::max(remutedByService, 1);
      microphone.deniedCount += count;
      fights_.denied(microphone.uid, clock_.clockNow, count);
      alertEventMic(static_cast<int>(index), true);
      events_.denied(microphones_[index], count);
      lastDenialWalk_ = clock_.clockNow;
    }
  }
  // One the service muted again that is no longer locked here was unlocked since.
  if (announce) remutedByService_.clear();
  if (again)
    scheduleMuteRetry();
  else
    muteRetries_ = 0;
}

}  // namespace hushgate

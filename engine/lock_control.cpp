#include <algorithm>

#include "alerts/announcement_texts.h"
#include "app/app_delegate.h"
#include "app/menu_texts.h"
#include "app/name_shortening.h"
#include "app/text_format.h"
#include "engine/audio_device.h"
#include "platform/diagnostics.h"

namespace hushgate {

using namespace announcement_texts;
namespace {

constexpr double kMuteRetryDelay = 0.1;
// About five seconds of retries; a device that goes away stops them sooner.
constexpr int kMuteRetryLimit = 50;
// How long a switch that took the test's writes has to show them, by a change
// event or a read, before it counts as missing.
constexpr double kSwitchVerdictDelay = 1.0;

}  // namespace

void AppDelegate::setLock(bool lock, int ofMic) { applyLock(lock, ofMic, true); }

void AppDelegate::applyLock(bool lock, int ofMic, bool unmuteWhenUnlocked) {
  // A panel can deliver a click for a row that is no longer shown.
  if (ofMic < 0 || ofMic >= table_.micCount) return;
  const auto row = static_cast<size_t>(ofMic);
  const bool wasLocked = table_.locked[row];
  bool unmuted = false;
  bool unlockFailed = false;
  if (!lock && unmuteWhenUnlocked) {
    // Released before the write, so that nothing holding it on the program's
    // behalf mutes it again.
    table_.locked[row] = false;
    syncLockAllStates();
    unmuted = unmuteTook(table_.deviceId[row]);
    if (!unmuted) {
      // The device stays muted, so the row stays locked: nothing says "Unlocked".
      lock = true;
      unlockFailed = true;
      table_.accessState[row] = AccessLocked;
    }
  }
  const bool lockChanges = wasLocked != lock;
  table_.locked[row] = lock;
  if (table_.uid[row]) platform_.defaults.setDeviceUnlockedForUid(*table_.uid[row], !lock);
  items_.micUnlockedItems[row]->setState(lock ? kOffState : kOnState);
  items_.micLockedItems[row]->setState(lock ? kOnState : kOffState);
  if (lock) {
    // A push-to-talk hold keeps it open until the release, which mutes it.
    if (!heldOpen(table_.deviceId[row])) {
      const OSStatus status = setInputMute(platform_.audio, table_.deviceId[row], 1);
      if (status != kAudioNoError) scheduleMuteRetry(true);
    }
    rememberProgramMute(table_.uid[row], true);
  } else if (unmuted) {
    rememberProgramMute(table_.uid[row], false);
  }
  table_.savedVolume[row] = readInputVolume(platform_.audio, table_.deviceId[row]);
  syncLockAllStates();
  if (lockChanges) events_.lockChanged(table_, ofMic);
  checkAccess();
  if (unlockFailed) tellCannotUnlock(table_.name[row]);
}

bool AppDelegate::unmuteTook(AudioObjectID device) {
  MuteEvidence unmute(0);
  unmute.wrote(setInputMute(platform_.audio, device, 0));
  unmute.read(readInputMute(platform_.audio, device));
  return unmute.verdict() == MuteEvidence::Verdict::Works;
}

void AppDelegate::tellCannotUnlock(const std::string& fullName) {
  const std::string name = shortenedName(fullName);
  notifyPopup(formatText(tr(kCannotUnlock), {name}), formatText(tr(kCannotUnlockLog), {name}), false,
              images_.statusLockImage);
}

void AppDelegate::tellCannotLock(AudioObjectID device, const std::string& fullName) {
  SwitchWatch& watch = switchWatch_[device];
  if (watch.told) return;
  watch.told = true;
  const std::string name = shortenedName(fullName);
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
  publishNewDeviceRule();
}

bool AppDelegate::setUnlistedLock(std::size_t index, bool lock, bool unmuteWhenUnlocked) {
  if (index >= unlisted_.devices.size()) return false;
  UnlistedMicrophone& device = unlisted_.devices[index];
  const bool wasLocked = device.locked;
  bool unmuted = false;
  bool unlockFailed = false;
  if (!lock && unmuteWhenUnlocked) {
    device.locked = false;
    syncLockAllStates();
    unmuted = unmuteTook(device.deviceId);
    unlockFailed = !unmuted;
    lock = unlockFailed;
  }
  const bool lockChanges = wasLocked != lock;
  device.locked = lock;
  if (device.uid) platform_.defaults.setDeviceUnlockedForUid(*device.uid, !lock);
  if (lock) {
    if (!heldOpen(device.deviceId)) {
      const OSStatus status = setInputMute(platform_.audio, device.deviceId, 1);
      if (status != kAudioNoError) scheduleMuteRetry(true);
    }
    rememberProgramMute(device.uid, true);
  } else if (unmuted) {
    rememberProgramMute(device.uid, false);
  }
  if (lock) tellUnlisted(device);
  syncLockAllStates();
  if (lockChanges) events_.lockChanged(device.uid, lock);
  if (unlockFailed) tellCannotUnlock(device.name);
  return lockChanges;
}

void AppDelegate::tellUnlisted(UnlistedMicrophone& device) {
  if (device.told) return;
  device.told = true;
  const std::string name = shortenedName(device.name);
  notifyPopup(formatText(tr(kLockedNotListed), {name}), formatText(tr(kLockedNotListedLog), {name}), false,
              images_.statusLockImage);
}

bool AppDelegate::setLockForUid(const std::string& uid, bool lock) {
  if (const int row = table_.rowForUid(uid); row >= 0) {
    setLock(lock, row);
    return true;
  }
  if (const int index = unlisted_.indexForUid(uid); index >= 0) {
    // Logged as a row's lock or unlock is, though it has no row to show it.
    if (setUnlistedLock(static_cast<std::size_t>(index), lock, true)) {
      const std::string name = shortenedName(unlisted_.devices[static_cast<std::size_t>(index)].name);
      if (lock)
        notifyPopup(std::nullopt, formatText(tr(kOneLockedLog), {name}), false, images_.statusLockImage);
      else
        notifyPopup(std::nullopt, formatText(tr(kOneUnlockedLog), {name}), false, images_.statusOpenImage);
    }
    return true;
  }
  return false;
}

void AppDelegate::setLockAll(int lock) {
  if (table_.micCount == 0) {
    notifyPopup(tr(menu_texts::kNoLockable), tr(kNoLockableLog), false, images_.statusAlertImage);
    return;
  }
  if (lockSummary() == lock) return;
  if (lock == 0) {
    unlockAll();
    return;
  }
  if (table_.micCount == 1)
    notifyPopup(std::nullopt, formatText(tr(kOneLockedLog), {shortenedName(table_.name[0])}), false,
                images_.statusLockImage);
  else
    notifyPopup(std::nullopt, tr(kAllLockedLog), false, images_.statusLockImage);
  for (int row = 0; row < table_.micCount; ++row) {
    table_.accessState[static_cast<size_t>(row)] = AccessLocked;
    setLock(true, row);
  }
  for (std::size_t index = 0; index < unlisted_.devices.size(); ++index) setUnlistedLock(index, true, true);
}

void AppDelegate::unlockAll() {
  // Only a microphone that showed its unmute is said to be unlocked, so the
  // unmutes come before the announcement; each is released before it is written.
  const auto count = static_cast<size_t>(table_.micCount);
  std::vector<bool> wasLocked(table_.locked.begin(), table_.locked.begin() + static_cast<long>(count));
  for (size_t i = 0; i < count; ++i) table_.locked[i] = false;
  syncLockAllStates();
  std::vector<bool> unmuted(count);
  for (size_t i = 0; i < count; ++i) unmuted[i] = unmuteTook(table_.deviceId[i]);
  const auto took = static_cast<size_t>(std::count(unmuted.begin(), unmuted.end(), true));
  if (took == count) {
    if (count == 1)
      notifyPopup(std::nullopt, formatText(tr(kOneUnlockedLog), {shortenedName(table_.name[0])}), false,
                  images_.statusOpenImage);
    else
      notifyPopup(std::nullopt, tr(kAllUnlockedLog), false, images_.statusOpenImage);
  } else {
    for (size_t i = 0; i < count; ++i)
      if (unmuted[i])
        notifyPopup(std::nullopt, formatText(tr(kOneUnlockedLog), {shortenedName(table_.name[i])}), false,
                    images_.statusOpenImage);
  }
  // Every row is given its outcome before any row's access check sees it.
  for (size_t i = 0; i < count; ++i) {
    table_.accessState[i] = unmuted[i] ? AccessUnlocked : AccessLocked;
    table_.locked[i] = !unmuted[i];
    // Read anew as each row's own unlock reads it, so the unlock is no volume change.
    table_.savedVolume[i] = readInputVolume(platform_.audio, table_.deviceId[i]);
  }
  for (size_t i = 0; i < count; ++i) {
    if (unmuted[i]) rememberProgramMute(table_.uid[i], false);
    // Written already: the row only takes what the device showed.
    table_.locked[i] = wasLocked[i];
    applyLock(!unmuted[i], static_cast<int>(i), false);
    if (!unmuted[i]) tellCannotUnlock(table_.name[i]);
  }
  for (std::size_t index = 0; index < unlisted_.devices.size(); ++index) setUnlistedLock(index, false, true);
}

void AppDelegate::alertDenied(UnlistedMicrophone& device) {
  // The same throttle as a row's denial alert.
  if (!(clock_.clockNow - device.lastAlertTime > BlinkWindow)) return;
  device.lastAlertTime = clock_.clockNow;
  const std::string text = formatText(tr(kWasDenied), {shortenedName(device.name)});
  notifyPopup(text, text, true, images_.statusAlertImage);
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
  if (auto watch = switchWatch_.find(device);
      watch != switchWatch_.end() && watch->second.muted.verdict() == MuteEvidence::Verdict::Open) {
    watch->second.muted.changed(readInputMute(platform_.audio, device));
    // One listed without lock has shown its switch after all: a pass gives it its row.
    if (watch->second.judged && watch->second.muted.verdict() == MuteEvidence::Verdict::Works) updateDeviceList();
  }
  muteChange();
}

void AppDelegate::judgeSwitches() {
  judgePending_ = false;
  bool demote = false;
  for (auto& [device, watch] : switchWatch_) {
    if (watch.judged || watch.muted.verdict() != MuteEvidence::Verdict::Open) continue;
    const int row = table_.rowForDevice(device);
    const int index = unlisted_.indexForDevice(device);
    const bool locked = (row >= 0 && table_.locked[static_cast<size_t>(row)]) ||
                        (index >= 0 && unlisted_.devices[static_cast<size_t>(index)].locked);
    if (!locked) continue;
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
  const auto restored = [&](AudioObjectID device) { return announce && restoredMutes_.erase(device) > 0; };
  for (int row = 0; row < table_.micCount; ++row) {
    const auto i = static_cast<size_t>(row);
    if (!table_.locked[i] || heldOpen(table_.deviceId[i])) continue;
    const int32_t mute = readInputMute(audio, table_.deviceId[i]);
    noteMuteRead(table_.deviceId[i], mute);
    const bool restoredByService = restored(table_.deviceId[i]);
    if (mute == 0 && setInputMute(audio, table_.deviceId[i], 1) != kAudioNoError) again = true;
    if (mute < 0 && stillListed(table_.deviceId[i])) again = true;
    if (announce && (mute == 0 || restoredByService)) {
      alertEventMic(row, true);
      events_.denied(table_, row);
    }
  }
  for (UnlistedMicrophone& device : unlisted_.devices) {
    if (!device.locked || heldOpen(device.deviceId)) continue;
    const int32_t mute = readInputMute(audio, device.deviceId);
    noteMuteRead(device.deviceId, mute);
    const bool restoredByService = restored(device.deviceId);
    if (mute == 0 && setInputMute(audio, device.deviceId, 1) != kAudioNoError) again = true;
    if (mute < 0 && stillListed(device.deviceId)) again = true;
    if (announce && (mute == 0 || restoredByService)) {
      ++device.deniedCount;
      alertDenied(device);
      events_.denied(device.uid);
    }
  }
  // One the service muted again that is no longer locked here was unlocked since.
  if (announce) restoredMutes_.clear();
  if (again)
    scheduleMuteRetry();
  else
    muteRetries_ = 0;
}

}  // namespace hushgate

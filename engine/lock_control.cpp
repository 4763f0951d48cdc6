#include <algorithm>

#include "app/app_delegate.h"
#include "app/text_format.h"
#include "engine/audio_device.h"

namespace hushgate {
namespace {

constexpr double kMuteRetryDelay = 0.1;
// About five seconds of retries; a device that goes away stops them sooner.
constexpr int kMuteRetryLimit = 50;

}  // namespace

void AppDelegate::setLock(bool lock, int ofMic) { applyLock(lock, ofMic, true); }

void AppDelegate::applyLock(bool lock, int ofMic, bool unmuteWhenUnlocked) {
  // A panel can deliver a click for a row that is no longer shown.
  if (ofMic < 0 || ofMic >= table_.micCount) return;
  const auto row = static_cast<size_t>(ofMic);
  const bool lockChanges = table_.locked[row] != lock;
  table_.locked[row] = lock;
  if (table_.uid[row]) platform_.defaults.setDeviceUnlockedForUid(*table_.uid[row], !lock);
  items_.micUnlockedItems[row]->setState(lock ? kOffState : kOnState);
  items_.micLockedItems[row]->setState(lock ? kOnState : kOffState);
  if (lock || unmuteWhenUnlocked) {
    const OSStatus status = setInputMute(platform_.audio, table_.deviceId[row], lock ? 1 : 0);
    if (lock && status != kAudioNoError) scheduleMuteRetry(true);
  }
  table_.savedVolume[row] = readInputVolume(platform_.audio, table_.deviceId[row]);
  syncLockAllStates();
  if (lockChanges) events_.lockChanged(table_, ofMic);
  checkAccess();
}

void AppDelegate::syncLockAllStates() {
  const LockSummary summary = lockSummary();
  items_.unlockAllItem->setState(summary == NoneLocked ? kOnState : kOffState);
  items_.lockAllItem->setState(summary == AllLocked ? kOnState : kOffState);
  items_.lockSpecificItem->setState(summary == Mixed ? kOnState : kOffState);
  publishNewDeviceRule();
}

void AppDelegate::setUnlistedLock(std::size_t index, bool lock, bool unmuteWhenUnlocked) {
  if (index >= unlisted_.devices.size()) return;
  UnlistedMicrophone& device = unlisted_.devices[index];
  const bool lockChanges = device.locked != lock;
  device.locked = lock;
  if (device.uid) platform_.defaults.setDeviceUnlockedForUid(*device.uid, !lock);
  if (lock || unmuteWhenUnlocked) {
    const OSStatus status = setInputMute(platform_.audio, device.deviceId, lock ? 1 : 0);
    if (lock && status != kAudioNoError) scheduleMuteRetry(true);
  }
  if (lock) tellUnlisted(device);
  syncLockAllStates();
  if (lockChanges) events_.lockChanged(device.uid, lock);
}

void AppDelegate::tellUnlisted(UnlistedMicrophone& device) {
  if (device.told) return;
  device.told = true;
  notifyPopup(formatText("'%@' is locked but not listed", {device.name}),
              formatText("'%@' Locked, Not Listed", {device.name}), false, images_.statusLockImage);
}

bool AppDelegate::setLockForUid(const std::string& uid, bool lock) {
  if (const int row = table_.rowForUid(uid); row >= 0) {
    setLock(lock, row);
    return true;
  }
  if (const int index = unlisted_.indexForUid(uid); index >= 0) {
    setUnlistedLock(static_cast<std::size_t>(index), lock, true);
    return true;
  }
  return false;
}

void AppDelegate::setLockAll(int lock) {
  if (table_.micCount == 0) {
    notifyPopup("No lockable microphones connected", "No Lockable Microphones", false, images_.statusAlertImage);
    return;
  }
  if (lockSummary() == lock) return;
  if (table_.micCount == 1) {
    if (lock != 0)
      notifyPopup(std::nullopt, formatText("'%@' Locked", {table_.name[0]}), false, images_.statusLockImage);
    else
      notifyPopup(std::nullopt, formatText("'%@' Unlocked", {table_.name[0]}), false, images_.statusOpenImage);
  } else {
    if (lock != 0)
      notifyPopup(std::nullopt, "All Microphones Locked", false, images_.statusLockImage);
    else
      notifyPopup(std::nullopt, "All Microphones Unlocked", false, images_.statusOpenImage);
  }
  for (int row = 0; row < table_.micCount; ++row) {
    table_.accessState[static_cast<size_t>(row)] = lock != 0 ? AccessLocked : AccessUnlocked;
    setLock(lock != 0, row);
  }
  for (std::size_t index = 0; index < unlisted_.devices.size(); ++index) setUnlistedLock(index, lock != 0, true);
}

void AppDelegate::alertDenied(UnlistedMicrophone& device) {
  // The same throttle as a row's denial alert.
  if (!(clock_.clockNow - device.lastAlertTime > BlinkWindow)) return;
  device.lastAlertTime = clock_.clockNow;
  const std::string text = formatText("'%@' %@.", {device.name, "was denied access"});
  notifyPopup(text, text, true, images_.statusAlertImage);
}

void AppDelegate::scheduleMuteRetry(bool newLock) {
  // A lock just written gets the whole budget again, so one device that keeps
  // refusing cannot use up the retries of every microphone locked after it.
  if (newLock) muteRetries_ = 0;
  if (muteRetryPending_ || muteRetries_ >= kMuteRetryLimit) return;
  ++muteRetries_;
  muteRetryPending_ = true;
  platform_.runLoop.performAfterDelay(this, kMuteRetryDelay, {kRunLoopCommonModes, kDefaultRunLoopMode}, [this] {
    muteRetryPending_ = false;
    // Any denial was announced when it happened; a retry only mutes.
    enforceLocks(false);
  });
}

void AppDelegate::muteChange() { enforceLocks(true); }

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
  for (int row = 0; row < table_.micCount; ++row) {
    const auto i = static_cast<size_t>(row);
    if (!table_.locked[i]) continue;
    const int32_t mute = readInputMute(audio, table_.deviceId[i]);
    if (mute == 0) {
      if (setInputMute(audio, table_.deviceId[i], 1) != kAudioNoError) again = true;
      if (announce) alertEventMic(row, true);
      if (announce) events_.denied(table_, row);
    } else if (mute < 0 && stillListed(table_.deviceId[i])) {
      again = true;
    }
  }
  for (UnlistedMicrophone& device : unlisted_.devices) {
    if (!device.locked) continue;
    const int32_t mute = readInputMute(audio, device.deviceId);
    if (mute == 0) {
      if (setInputMute(audio, device.deviceId, 1) != kAudioNoError) again = true;
      if (announce) {
        ++device.deniedCount;
        alertDenied(device);
        events_.denied(device.uid);
      }
    } else if (mute < 0 && stillListed(device.deviceId)) {
      again = true;
    }
  }
  if (again)
    scheduleMuteRetry();
  else
    muteRetries_ = 0;
}

}  // namespace hushgate

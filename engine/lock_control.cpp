#include "app/app_delegate.h"
#include "app/text_format.h"
#include "engine/audio_device.h"

namespace hushgate {

void AppDelegate::setLock(bool lock, int ofMic) {
  // A panel can deliver a click for a row that is no longer shown.
  if (ofMic < 0 || ofMic >= table_.micCount) return;
  const auto row = static_cast<size_t>(ofMic);
  const bool lockChanges = table_.locked[row] != lock;
  table_.locked[row] = lock;
  if (table_.uid[row]) platform_.defaults.setDeviceUnlockedForUid(*table_.uid[row], !lock);
  items_.micUnlockedItems[row]->setState(lock ? kOffState : kOnState);
  items_.micLockedItems[row]->setState(lock ? kOnState : kOffState);
  setInputMute(platform_.audio, table_.deviceId[row], lock ? 1 : 0);
  table_.savedVolume[row] = readInputVolume(platform_.audio, table_.deviceId[row]);
  const LockSummary summary = table_.lockAllState();
  items_.unlockAllItem->setState(summary == NoneLocked ? kOnState : kOffState);
  items_.lockAllItem->setState(summary == AllLocked ? kOnState : kOffState);
  items_.lockSpecificItem->setState(summary == Mixed ? kOnState : kOffState);
  if (lockChanges) events_.lockChanged(table_, ofMic);
  checkAccess();
}

void AppDelegate::setLockAll(int lock) {
  if (table_.micCount == 0) {
    notifyPopup("No lockable microphones connected", "No Lockable Microphones", false, images_.statusAlertImage);
    return;
  }
  if (table_.lockAllState() == lock) return;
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
}

void AppDelegate::muteChange() {
  setTime();
  for (int row = 0; row < table_.micCount; ++row) {
    const auto i = static_cast<size_t>(row);
    if (!table_.locked[i]) continue;
    if (readInputMute(platform_.audio, table_.deviceId[i]) != 0) continue;
    setInputMute(platform_.audio, table_.deviceId[i], 1);
    alertEventMic(row, true);
    events_.denied(table_, row);
  }
}

}  // namespace hushgate

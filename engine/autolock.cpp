#include "engine/autolock.h"

#include "app/app_delegate.h"
#include "app/text_format.h"

namespace hushgate {

void AppDelegate::screenChange(const std::string& name) {
  Autolock& state = autolock_;
  if (isEqual(name, kScreenIsLockedNotification))
    state.screenLocked = true;
  else if (isEqual(name, kScreenIsUnlockedNotification))
    state.screenLocked = false;
  else if (isEqual(name, kScreensaverDidStartNotification))
    state.screensaverRunning = true;
  else if (isEqual(name, kScreensaverDidStopNotification))
    state.screensaverRunning = false;

  const bool covered = state.screenLocked || state.screensaverRunning;
  // The key may still be down, or its release lost with the session.
  if (covered) setPushToTalkHeld(false);
  if (autolockEnabled_) {
    if (covered && !state.screenWasCovered) {
      // The microphones past the rows count too: a "none locked" that ignored
      // them would have the release unlock one the user had locked.
      state.autolockSavedSummary = lockSummary();
      state.autolockUnlockedCount = 0;
      for (int row = 0; row < table_.micCount; ++row) {
        if (table_.locked[static_cast<size_t>(row)]) continue;
        state.autolockUnlockedUids[static_cast<size_t>(state.autolockUnlockedCount++)] =
            table_.uid[static_cast<size_t>(row)];
      }
      state.autolockUnlockedUnlistedUids.clear();
      for (const UnlistedMicrophone& device : unlisted_.devices)
        if (!device.locked) state.autolockUnlockedUnlistedUids.push_back(device.uid);
      setLockAll(1);
    } else if (!covered && state.screenWasCovered) {
      if (state.autolockSavedSummary == NoneLocked) setLockAll(0);
      if (state.autolockSavedSummary < 0) {
        // A remembered microphone is found by its UID among the rows first, then
        // past them: it may have moved either way while the screen was covered.
        for (int k = 0; k < state.autolockUnlockedCount; ++k)
          if (const auto& uid = state.autolockUnlockedUids[static_cast<size_t>(k)]) setLockForUid(*uid, false);
        for (const auto& uid : state.autolockUnlockedUnlistedUids)
          if (uid) setLockForUid(*uid, false);
      }
      state.autolockUnlockedCount = 0;
      state.autolockUnlockedUnlistedUids.clear();
      state.autolockSavedSummary = Mixed;
    }
  } else if (!covered && state.screenWasCovered) {
    // This cover ends unrestored, so what an earlier engage saved is stale: a
    // later cover that begins with the setting off must find nothing to
    // restore, or it would unlock microphones the user has locked since.
    state.autolockUnlockedCount = 0;
    state.autolockUnlockedUnlistedUids.clear();
    state.autolockSavedSummary = Mixed;
  }
  state.screenWasCovered = covered;
}

}  // namespace hushgate

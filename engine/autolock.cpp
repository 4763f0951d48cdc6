#include "engine/autolock.h"

#include "app/app_delegate.h"
#include "text/text_format.h"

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
      // Every microphone counts, with a row or without: a "none locked" that
      // ignored one would have the release unlock one the user had locked.
      state.autolockSavedSummary = lockSummary();
      state.autolockUnlockedUids.clear();
      for (const Microphone& microphone : microphones_)
        if (!microphone.locked) state.autolockUnlockedUids.push_back(microphone.uid);
      setLockAll(1);
    } else if (!covered && state.screenWasCovered) {
      if (state.autolockSavedSummary == NoneLocked) setLockAll(0);
      if (state.autolockSavedSummary < 0) {
        // A remembered microphone is found by its UID: it may have gained or
        // lost a row while the screen was covered.
        for (const auto& uid : state.autolockUnlockedUids)
          if (uid) setLockForUid(*uid, false);
      }
      state.autolockUnlockedUids.clear();
      state.autolockSavedSummary = Mixed;
    }
  } else if (!covered && state.screenWasCovered) {
    // This cover ends unrestored, so what an earlier engage saved is stale: a
    // later cover that begins with the setting off must find nothing to
    // restore, or it would unlock microphones the user has locked since.
    state.autolockUnlockedUids.clear();
    state.autolockSavedSummary = Mixed;
  }
  state.screenWasCovered = covered;
}

}  // namespace hushgate

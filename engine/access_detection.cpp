#include "alerts/announcement_texts.h"
#include "app/app_delegate.h"
#include "app/name_shortening.h"
#include "engine/audio_device.h"
#include "text/text_format.h"

namespace hushgate {

using namespace announcement_texts;

void AppDelegate::checkAccess() {
  setTime();
  // Every microphone, with a row or without: one past the rows is used and
  // listened to as much as one in them.
  for (Microphone& microphone : microphones_) {
    const AccessState current = microphone.accessState;
    AccessState next;
    if (microphone.locked) {
      next = AccessLocked;
    } else if (microphone.inputOnly || current == AccessInUse) {
      next = isRunningSomewhere(platform_.audio, microphone.deviceId) ? AccessInUse : AccessUnlocked;
    } else if (current == AccessLocked) {
      // Just unlocked: a device with output streams is judged by its volume from now on.
      next = AccessUnlocked;
    } else {
      const double volume = readInputVolume(platform_.audio, microphone.deviceId);
      if (volume != microphone.savedVolume) {
        microphone.savedVolume = volume;
        next = AccessInUse;
      } else {
        next = AccessUnlocked;
      }
    }
    if (next == current && next == AccessInUse) events_.accessContinues(microphone, platform_.audio);
    if (next == current) {
      events_.recordersSeen(microphone, platform_.audio);
      continue;
    }
    microphone.accessState = next;
    const std::string name = microphones_.shownName(microphone.name);
    if (next == AccessLocked) {
      notifyPopup(std::nullopt, formatText(tr(kOneLockedLog), {name}), false, images_.statusLockImage);
    } else if (next == AccessUnlocked) {
      if (current == AccessLocked)
        notifyPopup(std::nullopt, formatText(tr(kOneUnlockedLog), {name}), false, images_.statusOpenImage);
      else
        notifyPopup(formatText(tr(kOneOff), {name}), formatText(tr(kOneOffLog), {name}), false,
                    images_.statusOpenImage);
    } else {
      if (current == AccessLocked)
        notifyPopup(std::nullopt, formatText(tr(kOneUnlockedLog), {name}), false, images_.statusOpenImage);
      notifyPopup(formatText(tr(kOneAccessed), {name}), formatText(tr(kOneAccessedLog), {name}), true,
                  images_.statusAlertImage);
    }
    events_.accessChanged(microphone, platform_.audio, current);
    events_.recordersSeen(microphone, platform_.audio);
  }
}

}  // namespace hushgate

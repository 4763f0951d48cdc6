#include "alerts/announcement_texts.h"
#include "app/app_delegate.h"
#include "app/name_shortening.h"
#include "app/text_format.h"
#include "engine/audio_device.h"

namespace hushgate {

using namespace announcement_texts;

void AppDelegate::checkAccess() {
  setTime();
  for (int row = 0; row < table_.micCount; ++row) {
    const auto i = static_cast<size_t>(row);
    const AccessState current = table_.accessState[i];
    AccessState next;
    if (table_.locked[i]) {
      next = AccessLocked;
    } else if (table_.inputOnly[i] || current == AccessInUse) {
      next = isRunningSomewhere(platform_.audio, table_.deviceId[i]) ? AccessInUse : AccessUnlocked;
    } else if (current == AccessLocked) {
      // Just unlocked: a device with output streams is judged by its volume from now on.
      next = AccessUnlocked;
    } else {
      const double volume = readInputVolume(platform_.audio, table_.deviceId[i]);
      if (volume != table_.savedVolume[i]) {
        table_.savedVolume[i] = volume;
        next = AccessInUse;
      } else {
        next = AccessUnlocked;
      }
    }
    if (next == current && next == AccessInUse) events_.accessContinues(table_, platform_.audio, row);
    if (next == current) {
      events_.listenersSeen(table_, platform_.audio, row);
      continue;
    }
    table_.accessState[i] = next;
    const std::string name = shortenedName(table_.name[i]);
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
    events_.accessChanged(table_, platform_.audio, row, current);
    events_.listenersSeen(table_, platform_.audio, row);
  }
}

}  // namespace hushgate

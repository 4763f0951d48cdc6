#include "alerts/announcement_texts.h"
#include "app/app_delegate.h"
#include "app/name_shortening.h"
#include "text/text_format.h"

namespace hushgate {

void AppDelegate::notifyPopup(const std::optional<std::string>& title, const std::optional<std::string>& log,
                              bool withSound, const Image* image) {
  if (title) {
    UserNotification notification;
    if (soundEnabled_ && withSound) notification.soundName = kUserNotificationDefaultSoundName;
    notification.title = *title;
    notification.informativeText = appBundleName();
    platform_.notificationCenter.deliverNotification(notification);
  }
  if (log) {
    const std::string entry = formatText("%@ - %@", {*log, logTimeFormatter_->stringFromCurrentDate()});
    for (int k = LogCapacity - 1; k >= 1; --k) {
      log_.logTexts[static_cast<size_t>(k)] = std::move(log_.logTexts[static_cast<size_t>(k - 1)]);
      log_.logImages[static_cast<size_t>(k)] = log_.logImages[static_cast<size_t>(k - 1)];
    }
    log_.logTexts[0] = entry;
    log_.logImages[0] = image;
    saveLog();
  }
  syncLog();
}

bool AppDelegate::shouldPresentNotification(const UserNotification&) { return true; }

void AppDelegate::alertEventMic(int index, bool denied) {
  if (index < 0 || static_cast<size_t>(index) >= microphones_.size()) return;
  Microphone& microphone = microphones_[static_cast<size_t>(index)];
  if (!(clock_.clockNow - microphone.lastAlertTime > BlinkWindow)) return;
  microphone.lastAlertTime = clock_.clockNow;
  const bool fought = denied && fights_.fighting(microphone.uid, clock_.clockNow);
  const UiText& said = fought   ? announcement_texts::kLockFought
                       : denied ? announcement_texts::kWasDenied
                                : announcement_texts::kWasAccessed;
  const std::string text = formatText(tr(said), {microphones_.shownName(microphone.name)});
  notifyPopup(text, text, true, images_.statusAlertImage);
}

}  // namespace hushgate

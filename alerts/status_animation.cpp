#include <array>
#include <cmath>

#include "app/app_delegate.h"

namespace hushgate {

bool AppDelegate::syncImages() {
  setTime();
  const double now = clock_.clockNow;
  std::array<bool, MicrophoneCapacity> inAlert{};
  bool anyAlert = false;
  // A microphone without a row has no entry of its own, but it blinks the icon.
  for (std::size_t i = 0; i < microphones_.size(); ++i) {
    const bool alert = now - microphones_[i].lastAlertTime < BlinkWindow || microphones_[i].accessState == AccessInUse;
    if (i < inAlert.size()) inAlert[i] = alert;
    anyAlert = anyAlert || alert;
  }
  const bool bright = std::fmod(now + 0.25, 1.0) < 0.5;
  const Image* blink = bright ? images_.statusAlertImage : images_.statusBlankImage;

  // Open microphones show open, whatever their rows say they go back to.
  const bool held = !pushToTalkOpen_.empty();
  const Image* icon = anyAlert                              ? blink
                      : !held && lockSummary() == AllLocked ? images_.statusLockImage
                                                            : images_.statusOpenImage;
  if (statusItem_->image() != icon) statusItem_->setImage(icon);

  if (menuOpen_) {
    for (int row = 0; row < items_.microphoneRows; ++row) {
      const auto i = static_cast<size_t>(row);
      const bool locked = microphones_[i].locked && !openForPushToTalk(microphones_[i].deviceId);
      const Image* image = inAlert[i] ? blink : locked ? images_.statusLockImage : images_.statusOpenImage;
      items_.micItems[i]->setImage(image);
    }
  }
  return anyAlert;
}

void AppDelegate::Timer() {
  syncImages();
  syncDayLog();
  const double delay = 0.75 - std::fmod(clock_.clockNow + 0.25, 0.5);
  platform_.runLoop.performAfterDelay(this, delay, {kRunLoopCommonModes, kDefaultRunLoopMode}, [this] { Timer(); });
}

}  // namespace hushgate

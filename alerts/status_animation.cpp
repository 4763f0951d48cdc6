#include <array>
#include <cmath>

#include "app/app_delegate.h"

namespace hushgate {

bool AppDelegate::syncImages() {
  setTime();
  const double now = clock_.clockNow;
  std::array<bool, MicrophoneCapacity> inAlert{};
  bool anyAlert = false;
  for (int row = 0; row < table_.micCount; ++row) {
    const auto i = static_cast<size_t>(row);
    inAlert[i] = now - table_.lastAlertTime[i] < BlinkWindow || table_.accessState[i] == AccessInUse;
    anyAlert = anyAlert || inAlert[i];
  }
  // A microphone past the rows has no entry of its own, but its denial blinks the icon.
  for (const UnlistedMicrophone& device : unlisted_.devices)
    anyAlert = anyAlert || now - device.lastAlertTime < BlinkWindow;
  const bool bright = std::fmod(now + 0.25, 1.0) < 0.5;
  const Image* blink = bright ? images_.statusAlertImage : images_.statusBlankImage;

  // Open microphones show open, whatever their rows say they go back to.
  const bool held = !pushToTalkOpen_.empty();
  const Image* icon = anyAlert                              ? blink
                      : !held && lockSummary() == AllLocked ? images_.statusLockImage
                                                            : images_.statusOpenImage;
  if (statusItem_->image() != icon) statusItem_->setImage(icon);

  if (menuOpen_) {
    for (int row = 0; row < table_.micCount; ++row) {
      const auto i = static_cast<size_t>(row);
      const bool locked = table_.locked[i] && !heldOpen(table_.deviceId[i]);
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

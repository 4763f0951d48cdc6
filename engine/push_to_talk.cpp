#include "alerts/announcement_texts.h"
#include "app/app_delegate.h"
#include "engine/audio_device.h"

namespace hushgate {

void AppDelegate::setPushToTalkHeld(bool held) {
  if (held == pushToTalkHeld_) return;
  if (held) {
    // A covered screen keeps every microphone shut, whatever key is held.
    if (!pushToTalkEnabled_ || !startupFinished_ || autolock_.screenLocked || autolock_.screensaverRunning) return;
    pushToTalkHeld_ = true;
    for (const Microphone& microphone : microphones_)
      if (microphone.locked) pushToTalkOpen_.insert(microphone.deviceId);
    // Out of what the audio service keeps muted before the first one is opened.
    publishNewDeviceRule();
    for (AudioObjectID device : pushToTalkOpen_) setInputMute(platform_.audio, device, 0);
    if (!pushToTalkOpen_.empty())
      notifyPopup(std::nullopt, tr(announcement_texts::kOpenWhileHeld), false, images_.statusOpenImage);
    syncImages();
    return;
  }
  pushToTalkHeld_ = false;
  std::set<AudioObjectID> opened;
  opened.swap(pushToTalkOpen_);
  publishNewDeviceRule();
  // Only those still locked: one unlocked during the hold stays as the user left it.
  bool failed = false;
  for (AudioObjectID device : opened)
    if (microphones_.isLocked(device) && setInputMute(platform_.audio, device, 1) != kAudioNoError) failed = true;
  if (failed) scheduleMuteRetry(true);
  syncImages();
}

}  // namespace hushgate

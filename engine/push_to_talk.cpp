#include <string>
#include <vector>

#include "alerts/announcement_texts.h"
#include "app/app_delegate.h"
#include "engine/audio_device.h"
#include "platform/diagnostics.h"

namespace hushgate {
namespace {

// A hold longer than this is more likely a key that stuck, or one held down by
// something else, than someone talking: the user is told once.
constexpr double kLongHoldSeconds = 60.0;

}  // namespace

void AppDelegate::setPushToTalkHeld(bool held) {
  if (held == pushToTalkHeld_) return;
  if (held) {
    // A covered screen keeps every microphone shut, whatever key is held.
    if (!pushToTalkEnabled_ || !startupFinished_ || autolock_.screenLocked || autolock_.screensaverRunning) return;
    pushToTalkHeld_ = true;
    // Only what the guardian can find again by its UID is opened: it mutes
    // them should the program end in any way before the release.
    std::vector<std::string> guarded;
    for (const Microphone& microphone : microphones_) {
      if (!microphone.locked || !microphone.uid) continue;
      pushToTalkOpen_.insert(microphone.deviceId);
      guarded.push_back(*microphone.uid);
    }
    if (!pushToTalkOpen_.empty() && !platform_.pushToTalkGuard.guardHold(guarded)) {
      diagnose(DiagnosticArea::hotKeys, DiagnosticLevel::warning,
               "push-to-talk opens nothing: no guardian would mute the microphones if the program ended");
      pushToTalkOpen_.clear();
    }
    // Out of what the audio service keeps muted before the first one is opened.
    publishRules();
    for (AudioObjectID device : pushToTalkOpen_) setInputMute(platform_.audio, device, 0);
    if (!pushToTalkOpen_.empty()) {
      notifyPopup(std::nullopt, tr(announcement_texts::kOpenWhileHeld), false, images_.statusOpenImage);
      const uint64_t hold = ++pushToTalkHolds_;
      platform_.runLoop.performAfterDelay(
          this, kLongHoldSeconds, {kRunLoopCommonModes, kDefaultRunLoopMode}, [this, hold] {
            if (pushToTalkHeld_ && hold == pushToTalkHolds_ && !pushToTalkOpen_.empty())
              notifyPopup(tr(announcement_texts::kOpenWhileHeldLong), std::nullopt, true, images_.statusAlertImage);
          });
      events_.fire({EngineEventKind::PushToTalkHoldChanged, {}, {}, 0});
    }
    syncImages();
    return;
  }
  pushToTalkHeld_ = false;
  std::set<AudioObjectID> opened;
  opened.swap(pushToTalkOpen_);
  publishRules();
  // Only those still locked: one unlocked during the hold stays as the user left it.
  bool failed = false;
  for (AudioObjectID device : opened)
    if (microphones_.isLocked(device) && setInputMute(platform_.audio, device, 1) != kAudioNoError) failed = true;
  // While a re-mute is still to be retried, the guardian stays on watch.
  if (failed)
    scheduleMuteRetry(true);
  else if (!opened.empty())
    platform_.pushToTalkGuard.holdEnded();
  if (!opened.empty()) events_.fire({EngineEventKind::PushToTalkHoldChanged, {}, {}, 0});
  syncImages();
}

}  // namespace hushgate

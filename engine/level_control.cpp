/*
 * Connects volume callbacks, the menu's hold switch, discovery passes and control requests to the
 * level hold. The callbacks only hand work to the main thread, where a changed level is looked at,
 * set back if it is held, and told. The switch, a discovery pass and a held-level request each
 * copy the held percentages first, act, and then compare, so that observers hear of a real
 * difference only. After the program may have written a volume, the microphone's saved volume is
 * read anew.
 */
#include "alerts/announcement_texts.h"
#include "app/app_delegate.h"
#include "engine/audio_device.h"
#include "engine/channel_volumes.h"
#include "engine/level_listeners.h"
#include "text/text_format.h"

namespace hushgate {

using namespace announcement_texts;

OSStatus onVolumeChanged(AudioObjectID device, uint32_t, const AudioObjectPropertyAddress*, void*) {
  // Without a delegate the change is dropped; the callback still answers 0.
  if (AppDelegate* delegate = appDelegate.load()) {
    delegate->performOnMainThread(&AppDelegate::checkAccess);
    delegate->reportLevelChange(device);
  }
  return 0;
}

OSStatus onLevelRestored(AudioObjectID device, uint32_t, const AudioObjectPropertyAddress*, void*) {
  if (AppDelegate* delegate = appDelegate.load()) delegate->reportLevelRestored(device);
  return 0;
}

void AppDelegate::setHoldLevels(bool on) {
  items_.holdLevelsOffItem->setState(on ? kOffState : kOnState);
  items_.holdLevelsOnItem->setState(on ? kOnState : kOffState);
  items_.holdLevelsItem->setState(on ? kOnState : kOffState);
  platform_.defaults.setBool("HoldLevels", on);
  // Taken before setEnabled replaces the held levels, since the comparison below needs the old
  // ones.
  const std::map<std::string, int> before = levelHold_.heldPercents();
  levelHold_.setEnabled(on);
  heldLevelsMayHaveChanged(before);
}

void AppDelegate::restoreHoldLevels(bool on) {
  items_.holdLevelsOffItem->setState(on ? kOffState : kOnState);
  items_.holdLevelsOnItem->setState(on ? kOnState : kOffState);
  items_.holdLevelsItem->setState(on ? kOnState : kOffState);
  // Stored as it was: the levels remembered from the last run are held, not
  // the ones the microphones came back with.
  levelHold_.restore(on);
}

std::vector<HoldableMicrophone> AppDelegate::holdableMicrophones() const {
  std::vector<HoldableMicrophone> holdable;
  for (const Microphone& microphone : microphones_)
    holdable.push_back({microphone.deviceId, microphone.uid, microphone.name});
  return holdable;
}

void AppDelegate::holdListedLevels() {
  const std::map<std::string, int> before = levelHold_.heldPercents();
  // Which volumes this wrote is not reported back, so the loop below refreshes the saved volume of
  // each listed microphone.
  levelHold_.setMicrophones(holdableMicrophones());
  // What was set back to a remembered level was written by the program.
  for (const HoldableMicrophone& microphone : holdableMicrophones()) levelWritten(microphone.deviceId);
  heldLevelsMayHaveChanged(before);
}

void AppDelegate::levelChangeOf(AudioObjectID device) {
  if (const HoldableMicrophone* setBack = levelHold_.levelChanged(device)) {
    // The pointer leads into the list that setMicrophones replaces; a copy stays valid whatever
    // the calls below set off.
    const HoldableMicrophone microphone = *setBack;
    levelWritten(microphone.deviceId);
    tellLevelHeld(microphone);
  }
}

void AppDelegate::reportLevelChange(AudioObjectID device) {
  // Both volume addresses report one change, and an application's gain control
  // may change it many times a second: one look per device per turn.
  if (!changedLevels_.add(device)) return;
  platform_.runLoop.performOnMainThread([this] {
    // The block looks at whatever has gathered by the time it runs, which may be several devices
    // and not just the one that queued it.
    for (AudioObjectID changed : changedLevels_.take()) levelChangeOf(changed);
  });
}

void AppDelegate::reportLevelRestored(AudioObjectID device) {
  // Collected apart from changedLevels_, because a device may be waiting there as well and this
  // report needs different handling: the service has already set the level back, so it is only
  // told.
  if (!reportedLevels_.add(device)) return;
  platform_.runLoop.performOnMainThread([this] {
    for (AudioObjectID restored : reportedLevels_.take())
      if (const HoldableMicrophone* microphone = levelHold_.microphone(restored)) {
        const HoldableMicrophone told = *microphone;
        tellLevelHeld(told);
      }
  });
}

void AppDelegate::tellLevelHeld(const HoldableMicrophone& microphone) {
  const std::optional<int> percent = levelHold_.heldPercent(microphone.uid);
  // Empty when the level was released before this turn ran, and for a microphone without a UID, so
  // the UID dereferenced below has a value.
  if (!percent) return;
  setTime();
  // Not an alarm: no notification, and at most one entry a minute for each.
  if (!levelHold_.dueToTell(*microphone.uid, clock_.clockNow)) return;
  const std::string level = formatText(tr(kLevelPercent), {std::to_string(*percent)});
  notifyPopup(std::nullopt, formatText(tr(kLevelHeldLog), {microphone.name, level}), false, nullptr);
}

void AppDelegate::levelWritten(AudioObjectID device) {
  // Judged by its volume, an unlocked microphone would otherwise count the
  // program's own write as an application starting to use it.
  const int index = microphones_.indexForDevice(device);
  if (index >= 0) microphones_[static_cast<size_t>(index)].savedVolume = readInputVolume(platform_.audio, device);
}

ControlAnswer AppDelegate::requestHeldLevel(const std::string& uid, std::optional<int> percent) {
  switch (holdLevel(uid, percent)) {
    case LevelHold::Outcome::Done:
      return ControlAnswer::Done;
    case LevelHold::Outcome::NoSuchMicrophone:
      return ControlAnswer::NoSuchMicrophone;
    case LevelHold::Outcome::NotHolding:
      return ControlAnswer::LevelsNotHeld;
    case LevelHold::Outcome::NoLevel:
      return ControlAnswer::NoLevel;
  }
  // Reached only by a value outside the four outcomes above.
  return ControlAnswer::NoLevel;
}

LevelHold::Outcome AppDelegate::holdLevel(const std::string& uid, std::optional<int> percent) {
  const std::map<std::string, int> before = levelHold_.heldPercents();
  LevelHold::Outcome outcome;
  if (percent) {
    // The hold works in fractions: 35 percent is passed on as 0.35. Without a percentage the
    // request is a release, which writes no volume.
    outcome = levelHold_.hold(uid, static_cast<float>(*percent) / 100.0f);
    if (const Microphone* microphone = microphones_.forUid(uid); microphone && outcome == LevelHold::Outcome::Done)
      levelWritten(microphone->deviceId);
  } else {
    outcome = levelHold_.release(uid);
  }
  heldLevelsMayHaveChanged(before);
  return outcome;
}

void AppDelegate::heldLevelsMayHaveChanged(const std::map<std::string, int>& before) {
  // Compared as whole percentages by UID: a microphone that joins or leaves the held ones counts
  // as a change, while a level that moves within the same percentage does not.
  if (levelHold_.heldPercents() != before) events_.fire({EngineEventKind::HeldLevelsChanged, "", {}, 0});
}

}  // namespace hushgate

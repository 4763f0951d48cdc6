#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/app_delegate.h"
#include "app/menu_texts.h"
#include "app/name_shortening.h"
#include "engine/audio_device.h"
#include "engine/level_listeners.h"
#include "text/text_format.h"

namespace hushgate {

// One listed device as a pass found it, before the list of microphones is
// rewritten: the microphone it would be, and what the pass learnt on the way.
struct AppDelegate::FoundDevice {
  Microphone microphone;
  bool lockable = false;
  // The list had a microphone with its UID whose switch is not in doubt: it
  // keeps what the engine knew of it and is not tested again.
  bool known = false;
  // The microphone of the list that holds this very device id, or -1.
  int indexUnderThisId = -1;
};

namespace {

// None when the size cannot be read.
std::optional<uint32_t> streamDataSize(AudioHardware& audio, AudioObjectID device, uint32_t scope) {
  uint32_t size = 0;
  if (audio.getPropertyDataSize(device, {kAudioDevicePropertyStreams, scope, 0}, size) != kAudioNoError)
    return std::nullopt;
  return size;
}

std::optional<std::string> readString(AudioHardware& audio, AudioObjectID device, uint32_t selector) {
  AudioPropertyValue value;
  if (audio.getPropertyData(device, {selector, kAudioObjectPropertyScopeInput, 0}, value) != kAudioNoError)
    return std::nullopt;
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

std::optional<std::string> dataSourceName(AudioHardware& audio, AudioObjectID device) {
  AudioPropertyValue source;
  if (audio.getPropertyData(device, kDataSourceAddress, source) != kAudioNoError) return std::nullopt;
  const uint32_t* sourceId = std::get_if<uint32_t>(&source);
  if (sourceId == nullptr || *sourceId == 0) return std::nullopt;
  AudioPropertyValue translation{AudioValueTranslation{*sourceId, std::nullopt}};
  if (audio.getPropertyData(device,
                            {kAudioDevicePropertyDataSourceNameForIDCFString, kAudioObjectPropertyScopeInput, 0},
                            translation) != kAudioNoError)
    return std::nullopt;
  if (const auto* result = std::get_if<AudioValueTranslation>(&translation)) return result->output;
  return std::nullopt;
}

constexpr double kListRetryDelay = 0.5;
constexpr int kListRetryLimit = 20;

}  // namespace

void AppDelegate::watchDevice(AudioObjectID device) {
  static constexpr struct {
    AudioObjectPropertyAddress address;
    AudioObjectPropertyListenerProc proc;
  } kListeners[] = {
      {kDataSourceAddress, onDeviceListChanged},
      {kHasChangedAddress, onDeviceListChanged},
      {kMuteAddress, onMuteChanged},
      {kRunningAddress, onAccessPropertyChanged},
      {kVolumeMainAddress, onVolumeChanged},
      {kVolumeChannel1Address, onVolumeChanged},
  };
  unsigned& registered = watched_[device];
  for (unsigned i = 0; i < std::size(kListeners); ++i) {
    if ((registered & (1u << i)) != 0) continue;
    // One that does not take is tried again on the next pass that lists the device.
    if (platform_.audio.addPropertyListener(device, kListeners[i].address, kListeners[i].proc, nullptr) ==
        kAudioNoError)
      registered |= 1u << i;
  }
}

void AppDelegate::scheduleListRetry() {
  if (listRetryPending_ || listRetries_ >= kListRetryLimit) return;
  ++listRetries_;
  listRetryPending_ = true;
  platform_.runLoop.performAfterDelay(this, kListRetryDelay, {kRunLoopCommonModes, kDefaultRunLoopMode}, [this] {
    listRetryPending_ = false;
    updateDeviceList();
  });
}

void AppDelegate::updateDeviceList() {
  const std::optional<std::vector<AudioObjectID>> listed = readDeviceList(platform_.audio);
  if (!listed) {
    // A list that cannot be read says nothing about who came or went: the
    // microphones stay as they are, and stay enforced, until it can be read again.
    scheduleListRetry();
    return;
  }
  listRetries_ = 0;
  inDiscoveryPass_ = true;
  // A device that leaves the system list takes its listeners with it.
  std::erase_if(watched_, [&](const auto& entry) {
    return std::find(listed->begin(), listed->end(), entry.first) == listed->end();
  });
  std::erase_if(switchWatch_, [&](const auto& entry) {
    return std::find(listed->begin(), listed->end(), entry.first) == listed->end();
  });
  std::vector<FoundDevice> found = identifyDevices(*listed);
  const bool switchOpen = probeDevices(found);
  MicrophoneList before;
  const Unlockable unlockable = commitMicrophones(found, before);
  layOutMicrophoneSection(unlockable.names);
  for (std::size_t index = 0; index < microphones_.size(); ++index) {
    Microphone& microphone = microphones_[index];
    // Told again should it lose its row once more.
    if (static_cast<int>(index) < items_.microphoneRows) microphone.toldNotListed = false;
    // A pass re-applies the lock but lifts only the program's own mute: an
    // unlocked microphone keeps whatever mute the user gave it elsewhere.
    applyLock(microphone.locked, index, !microphone.locked && programMuted(microphone.uid));
  }
  inDiscoveryPass_ = false;
  publishRules();
  holdListedLevels();
  events_.deviceListChanged(before, microphones_);
  // Told once the menu shows where it went.
  for (const auto& [device, name] : unlockable.wantedLocked) tellCannotLock(device, name);
  if (switchOpen) scheduleSwitchVerdict();
}

// Who every device is and whether it is to be locked. A device to be locked
// that is not already muted under this id is muted the moment its UID is
// known, before anything else is read from it or from the devices after it: a
// new microphone must not stay live while the others are read. Devices under an
// id the program does not hold yet go first, since only they can need that
// mute; those it holds are only read, and keep their place in the list.
std::vector<AppDelegate::FoundDevice> AppDelegate::identifyDevices(const std::vector<AudioObjectID>& listed) {
  AudioHardware& audio = platform_.audio;
  const LockSummary summary = lockSummary();
  // A device whose switch had its time to show the test's mute and did not:
  // tested as new, whatever it was before.
  const auto switchMissing = [&](AudioObjectID device) {
    const auto watch = switchWatch_.find(device);
    return watch != switchWatch_.end() && watch->second.judged &&
           watch->second.muted.verdict() != MuteEvidence::Verdict::Works;
  };
  std::vector<std::optional<FoundDevice>> byPosition(listed.size());
  const auto identify = [&](std::size_t position) {
    const AudioObjectID device = listed[position];
    const int indexUnderThisId = microphones_.indexForDevice(device);
    // An id names one device for good, so a device the list has under it stays an input
    // device, with its UID, through a read that fails.
    const std::optional<uint32_t> inputSize = streamDataSize(audio, device, kAudioObjectPropertyScopeInput);
    if (inputSize ? *inputSize < 4 : indexUnderThisId < 0) return;
    FoundDevice found;
    Microphone& microphone = found.microphone;
    microphone.deviceId = device;
    found.indexUnderThisId = indexUnderThisId;
    microphone.uid = readString(audio, device, kAudioDevicePropertyDeviceUID);
    if (!microphone.uid && indexUnderThisId >= 0)
      microphone.uid = microphones_[static_cast<size_t>(indexUnderThisId)].uid;

    bool mutedUnderThisId = false;
    if (const Microphone* known = microphones_.forUid(microphone.uid); known != nullptr && switchMissing(device)) {
      microphone.locked = known->locked;
      mutedUnderThisId = known->deviceId == device;
    } else if (known != nullptr) {
      microphone = *known;
      microphone.deviceId = device;
      found.known = true;
      found.lockable = true;
      mutedUnderThisId = known->deviceId == device;
    } else if (summary == AllLocked) {
      microphone.locked = true;
    } else if (summary == NoneLocked) {
      microphone.locked = false;
    } else {
      microphone.locked =
          !(microphone.uid ? platform_.defaults.deviceUnlockedForUid(*microphone.uid).value_or(false) : false);
    }
    if (microphone.locked && !mutedUnderThisId && !openForPushToTalk(device)) setInputMute(audio, device, 1);
    byPosition[position] = std::move(found);
  };
  const auto inList = [&](AudioObjectID device) { return microphones_.indexForDevice(device) >= 0; };
  for (std::size_t position = 0; position < listed.size(); ++position)
    if (!inList(listed[position])) identify(position);
  for (std::size_t position = 0; position < listed.size(); ++position)
    if (inList(listed[position])) identify(position);
  std::vector<FoundDevice> found;
  found.reserve(listed.size());
  for (std::optional<FoundDevice>& device : byPosition)
    if (device) found.push_back(std::move(*device));
  return found;
}

// What each device is, and, for one not known already, whether its switch works.
bool AppDelegate::probeDevices(std::vector<FoundDevice>& found) {
  AudioHardware& audio = platform_.audio;
  bool switchOpen = false;
  for (FoundDevice& device : found) {
    Microphone& microphone = device.microphone;
    const AudioObjectID id = microphone.deviceId;
    const std::optional<uint32_t> outputSize = streamDataSize(audio, id, kAudioObjectPropertyScopeOutput);
    if (outputSize)
      microphone.inputOnly = *outputSize < 4;
    else
      microphone.inputOnly =
          device.indexUnderThisId < 0 || microphones_[static_cast<size_t>(device.indexUnderThisId)].inputOnly;
    // A device whose name cannot be read is titled by its UID rather than left blank.
    microphone.name = readString(audio, id, kAudioObjectPropertyName).value_or(microphone.uid.value_or(""));
    if (auto sourceName = dataSourceName(audio, id)) microphone.name = *sourceName;
    if (!device.known) {
      microphone.savedVolume = readInputVolume(audio, id);
      // Listened to before the test: a change event the test brings shows a
      // switch at work as much as a read does.
      watchDevice(id);
      if (microphone.locked) {
        // A device about to be locked is tested from muted and never unmuted.
        SwitchWatch& watch = switchWatch_[id];
        device.lockable = isLockable(audio, platform_.runLoop, id, true, &watch.muted);
        // Writes taken and not shown yet may be another client unmuting it as
        // fast as it is muted: it is locked, and kept muted, while its change events
        // come in; only a switch that never shows the mute is missing.
        if (!device.lockable && !watch.judged && watch.muted.verdict() == MuteEvidence::Verdict::Open) {
          device.lockable = true;
          switchOpen = true;
        }
      } else {
        switchWatch_.erase(id);
        device.lockable = isLockable(audio, platform_.runLoop, id, false);
      }
      microphone.accessState = microphone.locked ? AccessLocked : AccessUnlocked;
      microphone.lastAlertTime = NewRowLastAlertTime;
    }
    // A device found again under a new id has lost the listeners of the old one.
    watchDevice(id);
  }
  return switchOpen;
}

AppDelegate::Unlockable AppDelegate::commitMicrophones(std::vector<FoundDevice>& found, MicrophoneList& before) {
  Unlockable unlockable;
  std::vector<Microphone> microphones;
  for (FoundDevice& device : found) {
    if (device.lockable) {
      microphones.push_back(std::move(device.microphone));
      continue;
    }
    if (device.microphone.locked)
      unlockable.wantedLocked.emplace_back(device.microphone.deviceId, device.microphone.name);
    // Past the menu's capacity a device without lock is simply not shown.
    if (unlockable.names.size() < static_cast<size_t>(MicrophoneCapacity))
      unlockable.names.push_back(device.microphone.name);
  }
  before = std::exchange(microphones_, MicrophoneList(std::move(microphones)));
  return unlockable;
}

// The first microphones of the list get the rows; the others are enforced and
// reported all the same, without an entry of their own.
void AppDelegate::layOutMicrophoneSection(const std::vector<std::string>& unlockableNames) {
  const int rows = static_cast<int>(std::min(microphones_.size(), static_cast<size_t>(MicrophoneCapacity)));
  items_.microphoneRows = rows;
  for (int row = 0; row < rows; ++row) {
    const auto i = static_cast<size_t>(row);
    const Microphone& microphone = microphones_[i];
    items_.micItems[i]->setTitle(microphones_.shownName(microphone.name));
    items_.micItems[i]->setHidden(false);
    items_.micItems[i]->setOffStateImage(microphone.inputOnly ? nullptr : images_.iconInfoImage);
    items_.micNoteItems[i]->setHidden(microphone.inputOnly);
    items_.micNote2Items[i]->setHidden(microphone.inputOnly);
    items_.micNoteSeparators[i]->setHidden(microphone.inputOnly);
  }
  const auto nonLockable = static_cast<int>(unlockableNames.size());
  const std::vector<std::string_view> besideEachOther(unlockableNames.begin(), unlockableNames.end());
  for (int other = 0; other < nonLockable; ++other) {
    MenuItem* item = items_.otherMicItems[static_cast<size_t>(other)];
    item->setTitle(shortenedName(unlockableNames[static_cast<size_t>(other)], besideEachOther));
    item->setHidden(false);
  }
  if (microphones_.size() == 1 && microphones_[0].inputOnly) {
    items_.lockAllItem->setTitle(formatText(tr(menu_texts::kLockOne), {microphones_.shownName(microphones_[0].name)}));
    items_.unlockAllItem->setTitle(
        formatText(tr(menu_texts::kUnlockOne), {microphones_.shownName(microphones_[0].name)}));
    items_.lockSpecificSeparator->setHidden(true);
    items_.lockSpecificItem->setHidden(true);
    items_.micItems[0]->setHidden(true);
  } else {
    items_.lockAllItem->setTitle(tr(menu_texts::kLockAll));
    items_.unlockAllItem->setTitle(tr(menu_texts::kUnlockAll));
    items_.lockSpecificSeparator->setHidden(false);
    items_.lockSpecificItem->setHidden(false);
    items_.lockSpecificItem->setTitle(tr(rows == 0 ? menu_texts::kNoLockable : menu_texts::kLockSpecific));
    if (rows == 0) items_.micItems[0]->setHidden(true);
  }
  for (int i = rows; i < MicrophoneCapacity; ++i) items_.micItems[static_cast<size_t>(i)]->setHidden(true);
  for (int i = nonLockable; i < MicrophoneCapacity; ++i) items_.otherMicItems[static_cast<size_t>(i)]->setHidden(true);
  items_.otherMicSeparator->setHidden(nonLockable == 0);
  items_.otherMicHeaderItem->setHidden(nonLockable == 0);
}

}  // namespace hushgate

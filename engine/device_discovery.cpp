#include <algorithm>
#include <optional>
#include <vector>

#include "app/app_delegate.h"
#include "app/menu_texts.h"
#include "app/name_shortening.h"
#include "app/text_format.h"
#include "engine/audio_device.h"

namespace hushgate {
namespace {

// Where a pass found a device it already knew.
enum class Known { No, Row, Unlisted };

// One device as a pass found it, before the table is rewritten.
struct ScratchRow {
  AudioObjectID deviceId = kAudioObjectUnknown;
  std::optional<std::string> uid;
  std::string name;
  bool locked = false;
  double savedVolume = -1.0;
  AccessState accessState = AccessUnlocked;
  double lastAlertTime = NewRowLastAlertTime;
  bool lockable = false;
  bool inputOnly = false;
  Known known = Known::No;
  // The table row that holds this very device id, or -1.
  int heldRow = -1;
  bool told = false;
  int deniedCount = 0;
};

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
      {kVolumeMainAddress, onAccessPropertyChanged},
      {kVolumeChannel1Address, onAccessPropertyChanged},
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
  AudioHardware& audio = platform_.audio;
  const LockSummary summary = lockSummary();
  const std::optional<std::vector<AudioObjectID>> listed = readDeviceList(audio);
  if (!listed) {
    // A list that cannot be read says nothing about who came or went: the rows
    // stay as they are, and stay enforced, until it can be read again.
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
  // A device whose switch had its time to show the test's mute and did not:
  // tested as new, whatever row it holds.
  const auto switchMissing = [&](AudioObjectID device) {
    const auto watch = switchWatch_.find(device);
    return watch != switchWatch_.end() && watch->second.judged &&
           watch->second.muted.verdict() != MuteEvidence::Verdict::Works;
  };

  // First who every device is and whether it is to be locked. A device to be
  // locked that is not already held muted under this id is muted the moment
  // its UID is known, before anything else is read from it or from the devices
  // after it: a new microphone must not stay live while the others are read.
  // Devices under an id the program does not hold yet go first, since only they
  // can need that mute; those it holds are only read, and keep their place in
  // the list.
  std::vector<std::optional<ScratchRow>> found(listed->size());
  const auto identify = [&](std::size_t position) {
    const AudioObjectID device = (*listed)[position];
    const int heldRow = table_.rowForDevice(device);
    const int heldUnlisted = unlisted_.indexForDevice(device);
    // An id names one device for good, so a device held under it stays an input
    // device, with its UID, through a read that fails.
    const std::optional<uint32_t> inputSize = streamDataSize(audio, device, kAudioObjectPropertyScopeInput);
    if (inputSize ? *inputSize < 4 : (heldRow < 0 && heldUnlisted < 0)) return;
    ScratchRow row;
    row.deviceId = device;
    row.heldRow = heldRow;
    row.uid = readString(audio, device, kAudioDevicePropertyDeviceUID);
    if (!row.uid && heldRow >= 0) row.uid = table_.uid[static_cast<size_t>(heldRow)];
    if (!row.uid && heldUnlisted >= 0) row.uid = unlisted_.devices[static_cast<size_t>(heldUnlisted)].uid;

    bool heldMuted = false;
    const int j = table_.rowForUid(row.uid);
    if (j >= 0 && switchMissing(device)) {
      row.locked = table_.locked[static_cast<size_t>(j)];
      heldMuted = table_.deviceId[static_cast<size_t>(j)] == device;
    } else if (j >= 0) {
      const auto i = static_cast<size_t>(j);
      row.known = Known::Row;
      row.locked = table_.locked[i];
      row.accessState = table_.accessState[i];
      row.lastAlertTime = table_.lastAlertTime[i];
      row.savedVolume = table_.savedVolume[i];
      row.lockable = true;
      heldMuted = table_.deviceId[i] == device;
    } else if (const int k = unlisted_.indexForUid(row.uid); k >= 0 && switchMissing(device)) {
      row.locked = unlisted_.devices[static_cast<size_t>(k)].locked;
      heldMuted = unlisted_.devices[static_cast<size_t>(k)].deviceId == device;
    } else if (k >= 0) {
      const UnlistedMicrophone& known = unlisted_.devices[static_cast<size_t>(k)];
      row.known = Known::Unlisted;
      row.locked = known.locked;
      row.accessState = known.locked ? AccessLocked : AccessUnlocked;
      row.lastAlertTime = known.lastAlertTime;
      row.lockable = true;
      row.told = known.told;
      row.deniedCount = known.deniedCount;
      heldMuted = known.deviceId == device;
    } else if (summary == AllLocked) {
      row.locked = true;
    } else if (summary == NoneLocked) {
      row.locked = false;
    } else {
      row.locked = !(row.uid ? platform_.defaults.deviceUnlockedForUid(*row.uid).value_or(false) : false);
    }
    if (row.locked && !heldMuted && !heldOpen(device)) setInputMute(audio, device, 1);
    found[position] = std::move(row);
  };
  const auto held = [&](AudioObjectID device) {
    return table_.rowForDevice(device) >= 0 || unlisted_.indexForDevice(device) >= 0;
  };
  for (std::size_t position = 0; position < listed->size(); ++position)
    if (!held((*listed)[position])) identify(position);
  for (std::size_t position = 0; position < listed->size(); ++position)
    if (held((*listed)[position])) identify(position);
  std::vector<ScratchRow> scratch;
  scratch.reserve(listed->size());
  bool switchOpen = false;
  for (std::optional<ScratchRow>& row : found)
    if (row) scratch.push_back(std::move(*row));

  for (ScratchRow& row : scratch) {
    const AudioObjectID device = row.deviceId;
    const std::optional<uint32_t> outputSize = streamDataSize(audio, device, kAudioObjectPropertyScopeOutput);
    if (outputSize)
      row.inputOnly = *outputSize < 4;
    else
      row.inputOnly = row.heldRow < 0 || table_.inputOnly[static_cast<size_t>(row.heldRow)];
    // A device whose name cannot be read is titled by its UID rather than left blank.
    row.name = readString(audio, device, kAudioObjectPropertyName).value_or(row.uid.value_or(""));
    if (auto sourceName = dataSourceName(audio, device)) row.name = *sourceName;
    if (row.known == Known::No) {
      row.savedVolume = readInputVolume(audio, device);
      // Listened to before the test: a change event the test brings shows a
      // switch at work as much as a read does.
      watchDevice(device);
      if (row.locked) {
        // A device about to be locked is tested from muted and never unmuted.
        SwitchWatch& watch = switchWatch_[device];
        row.lockable = isLockable(audio, platform_.runLoop, device, true, &watch.muted);
        // Writes taken and not shown yet may be another client unmuting it as
        // fast as it is muted: it is locked, and held, while its change events
        // come in; only a switch that never shows the mute is missing.
        if (!row.lockable && !watch.judged && watch.muted.verdict() == MuteEvidence::Verdict::Open) {
          row.lockable = true;
          switchOpen = true;
        }
      } else {
        switchWatch_.erase(device);
        row.lockable = isLockable(audio, platform_.runLoop, device, false);
      }
      row.accessState = row.locked ? AccessLocked : AccessUnlocked;
      row.lastAlertTime = NewRowLastAlertTime;
    }
    // A device found again under a new id has lost the listeners of the old one.
    watchDevice(device);
  }

  // The microphones past the table are rebuilt with the rows; until then none
  // counts towards the check marks the rows' commit sets.
  unlisted_.devices.clear();
  UnlistedMicrophones unlisted;
  std::vector<std::pair<AudioObjectID, std::string>> cannotLock;
  int lockable = 0;
  int other = 0;
  for (const ScratchRow& row : scratch) {
    if (!row.lockable) {
      if (row.locked) cannotLock.emplace_back(row.deviceId, row.name);
      // Past the menu's capacity a device without lock is simply not shown.
      if (other == MicrophoneCapacity) continue;
      MenuItem* item = items_.otherMicItems[static_cast<size_t>(other)];
      item->setTitle(shortenedName(row.name));
      item->setHidden(false);
      ++other;
      continue;
    }
    if (lockable == MicrophoneCapacity) {
      unlisted.devices.push_back(
          {row.deviceId, row.uid, row.name, row.locked, row.lastAlertTime, row.told, row.deniedCount});
      continue;
    }
    const auto i = static_cast<size_t>(lockable);
    items_.micItems[i]->setTitle(shortenedName(row.name));
    items_.micItems[i]->setHidden(false);
    items_.micItems[i]->setOffStateImage(row.inputOnly ? nullptr : images_.iconInfoImage);
    items_.micNoteItems[i]->setHidden(row.inputOnly);
    items_.micNote2Items[i]->setHidden(row.inputOnly);
    items_.micNoteSeparators[i]->setHidden(row.inputOnly);
    table_.deviceId[i] = row.deviceId;
    table_.uid[i] = row.uid;
    table_.name[i] = row.name;
    table_.locked[i] = row.locked;
    table_.savedVolume[i] = row.savedVolume;
    table_.accessState[i] = row.accessState;
    table_.lastAlertTime[i] = row.lastAlertTime;
    table_.inputOnly[i] = row.inputOnly;
    table_.micCount = lockable + 1;
    // A pass re-applies the lock but lifts only the program's own mute: an
    // unlocked microphone keeps whatever mute the user gave it elsewhere.
    applyLock(row.locked, lockable, !row.locked && programMuted(row.uid));
    ++lockable;
  }
  if (lockable == 0) table_.micCount = 0;
  unlisted_ = std::move(unlisted);
  for (std::size_t k = 0; k < unlisted_.devices.size(); ++k) {
    const UnlistedMicrophone& device = unlisted_.devices[k];
    setUnlistedLock(k, device.locked, !device.locked && programMuted(device.uid));
  }
  layOutMicrophoneSection(lockable, other);
  inDiscoveryPass_ = false;
  publishNewDeviceRule();
  events_.deviceListChanged(table_);
  // Told once the menu shows where it went.
  for (const auto& [device, name] : cannotLock) tellCannotLock(device, name);
  if (switchOpen) scheduleSwitchVerdict();
}

void AppDelegate::layOutMicrophoneSection(int lockable, int nonLockable) {
  if (lockable == 1 && table_.inputOnly[0]) {
    items_.lockAllItem->setTitle(formatText(tr(menu_texts::kLockOne), {shortenedName(table_.name[0])}));
    items_.unlockAllItem->setTitle(formatText(tr(menu_texts::kUnlockOne), {shortenedName(table_.name[0])}));
    items_.lockSpecificSeparator->setHidden(true);
    items_.lockSpecificItem->setHidden(true);
    items_.micItems[0]->setHidden(true);
  } else {
    items_.lockAllItem->setTitle(tr(menu_texts::kLockAll));
    items_.unlockAllItem->setTitle(tr(menu_texts::kUnlockAll));
    items_.lockSpecificSeparator->setHidden(false);
    items_.lockSpecificItem->setHidden(false);
    items_.lockSpecificItem->setTitle(tr(lockable == 0 ? menu_texts::kNoLockable : menu_texts::kLockSpecific));
    if (lockable == 0) items_.micItems[0]->setHidden(true);
  }
  for (int i = lockable; i < MicrophoneCapacity; ++i) items_.micItems[static_cast<size_t>(i)]->setHidden(true);
  for (int i = nonLockable; i < MicrophoneCapacity; ++i) items_.otherMicItems[static_cast<size_t>(i)]->setHidden(true);
  items_.otherMicSeparator->setHidden(nonLockable == 0);
  items_.otherMicHeaderItem->setHidden(nonLockable == 0);
}

}  // namespace hushgate

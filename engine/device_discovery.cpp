#include <algorithm>
#include <optional>
#include <vector>

#include "app/app_delegate.h"
#include "app/text_format.h"
#include "engine/audio_device.h"

namespace hushgate {
namespace {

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
};

uint32_t streamDataSize(AudioHardware& audio, AudioObjectID device, uint32_t scope) {
  uint32_t size = 0;
  if (audio.getPropertyDataSize(device, {kAudioDevicePropertyStreams, scope, 0}, size) != kAudioNoError) return 0;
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

// The whole system list, or none when it cannot be read.
std::optional<std::vector<AudioObjectID>> readDeviceList(AudioHardware& audio) {
  AudioPropertyValue value;
  if (audio.getPropertyData(kAudioObjectSystemObject, kDevicesAddress, value) != kAudioNoError) return std::nullopt;
  auto* devices = std::get_if<std::vector<AudioObjectID>>(&value);
  if (devices == nullptr) return std::nullopt;
  return std::move(*devices);
}

}  // namespace

void AppDelegate::updateDeviceList() {
  AudioHardware& audio = platform_.audio;
  const LockSummary summary = table_.lockAllState();
  const std::optional<std::vector<AudioObjectID>> listed = readDeviceList(audio);
  // A device that leaves the system list takes its listeners with it. A list
  // that cannot be read says nothing about who left, so the devices that
  // already have their listeners are remembered across such a pass.
  if (listed)
    std::erase_if(nonLockableDevices_, [&](AudioObjectID device) {
      return std::find(listed->begin(), listed->end(), device) == listed->end();
    });
  // Room for the table's capacity: devices past it are never examined.
  std::vector<AudioObjectID> devices = listed.value_or(std::vector<AudioObjectID>{});
  if (devices.size() > static_cast<size_t>(MicrophoneCapacity)) devices.resize(MicrophoneCapacity);

  std::vector<ScratchRow> scratch;
  scratch.reserve(devices.size());
  for (AudioObjectID device : devices) {
    const uint32_t inputSize = streamDataSize(audio, device, kAudioObjectPropertyScopeInput);
    const uint32_t outputSize = streamDataSize(audio, device, kAudioObjectPropertyScopeOutput);
    if (inputSize < 4) continue;
    ScratchRow row;
    row.deviceId = device;
    row.inputOnly = outputSize < 4;
    row.uid = readString(audio, device, kAudioDevicePropertyDeviceUID);
    // A device whose name cannot be read is titled by its UID rather than left blank.
    row.name = readString(audio, device, kAudioObjectPropertyName).value_or(row.uid.value_or(""));
    if (auto sourceName = dataSourceName(audio, device)) row.name = *sourceName;

    const int known = table_.rowForUid(row.uid);
    if (known >= 0) {
      const auto j = static_cast<size_t>(known);
      row.locked = table_.locked[j];
      row.accessState = table_.accessState[j];
      row.lastAlertTime = table_.lastAlertTime[j];
      row.savedVolume = table_.savedVolume[j];
      row.lockable = true;
    } else {
      if (summary == AllLocked)
        row.locked = true;
      else if (summary == NoneLocked)
        row.locked = false;
      else
        row.locked = !(row.uid ? platform_.defaults.deviceUnlockedForUid(*row.uid).value_or(false) : false);
      row.savedVolume = readInputVolume(audio, device);
      row.lockable = isLockable(audio, platform_.runLoop, device);
      row.accessState = row.locked ? AccessLocked : AccessUnlocked;
      // A device that failed the test comes back on every pass; registering its
      // listeners again each time would multiply its callbacks.
      if (!nonLockableDevices_.contains(device)) {
        audio.addPropertyListener(device, kDataSourceAddress, onDeviceListChanged, nullptr);
        audio.addPropertyListener(device, kHasChangedAddress, onDeviceListChanged, nullptr);
        audio.addPropertyListener(device, kMuteAddress, onMuteChanged, nullptr);
        audio.addPropertyListener(device, kRunningAddress, onAccessPropertyChanged, nullptr);
        audio.addPropertyListener(device, kVolumeMainAddress, onAccessPropertyChanged, nullptr);
        audio.addPropertyListener(device, kVolumeChannel1Address, onAccessPropertyChanged, nullptr);
      }
      row.lastAlertTime = NewRowLastAlertTime;
    }
    if (row.lockable)
      nonLockableDevices_.erase(device);
    else
      nonLockableDevices_.insert(device);
    scratch.push_back(std::move(row));
  }

  int lockable = 0;
  int other = 0;
  for (const ScratchRow& row : scratch) {
    if (!row.lockable) {
      MenuItem* item = items_.otherMicItems[static_cast<size_t>(other)];
      item->setTitle(row.name);
      item->setHidden(false);
      ++other;
      continue;
    }
    const auto i = static_cast<size_t>(lockable);
    items_.micItems[i]->setTitle(row.name);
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
    setLock(row.locked, lockable);
    ++lockable;
  }
  if (lockable == 0) table_.micCount = 0;
  layOutMicrophoneSection(lockable, other);
  events_.deviceListChanged();
}

void AppDelegate::layOutMicrophoneSection(int lockable, int nonLockable) {
  if (lockable == 1 && table_.inputOnly[0]) {
    items_.lockAllItem->setTitle(formatText("Lock '%@'", {table_.name[0]}));
    items_.unlockAllItem->setTitle(formatText("Unlock '%@'", {table_.name[0]}));
    items_.lockSpecificSeparator->setHidden(true);
    items_.lockSpecificItem->setHidden(true);
    items_.micItems[0]->setHidden(true);
  } else {
    items_.lockAllItem->setTitle("Lock All");
    items_.unlockAllItem->setTitle("Unlock All");
    items_.lockSpecificSeparator->setHidden(false);
    items_.lockSpecificItem->setHidden(false);
    items_.lockSpecificItem->setTitle(lockable == 0 ? "No lockable microphones connected"
                                                    : "Lock specific microphones");
    if (lockable == 0) items_.micItems[0]->setHidden(true);
  }
  for (int i = lockable; i < MicrophoneCapacity; ++i) items_.micItems[static_cast<size_t>(i)]->setHidden(true);
  for (int i = nonLockable; i < MicrophoneCapacity; ++i) items_.otherMicItems[static_cast<size_t>(i)]->setHidden(true);
  items_.otherMicSeparator->setHidden(nonLockable == 0);
  items_.otherMicHeaderItem->setHidden(nonLockable == 0);
}

}  // namespace hushgate

#include "platform/linux/pulse/pulse_audio_hardware.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/pulse/level_guard.h"
#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/source_id_map.h"
#include "platform/linux/pulse/source_output_tracker.h"
#include "platform/linux/pulse/source_properties.h"
#include "platform/linux/pulse/source_snapshot.h"

namespace hushgate {

using pulse::LevelGuard;
using pulse::PulseConnection;
using pulse::SourceOutputTracker;
using pulse::SourceProperties;
using pulse::SourceSnapshot;

namespace {

bool isDeviceList(const AudioObjectPropertyAddress& address) {
  return address.selector == kAudioHardwarePropertyDevices && address.element == kAudioObjectPropertyElementMain;
}

bool isLevelRestored(const AudioObjectPropertyAddress& address) {
  return address.selector == kAudioHardwarePropertyLevelRestored && address.scope == kAudioObjectPropertyScopeGlobal &&
         address.element == kAudioObjectPropertyElementMain;
}

bool isRemuted(const AudioObjectPropertyAddress& address) {
  return address.selector == kAudioHardwarePropertyRemuted && address.scope == kAudioObjectPropertyScopeGlobal &&
         address.element == kAudioObjectPropertyElementMain;
}

}  // namespace

PulseAudioHardware::PulseAudioHardware() : connection_(std::make_unique<PulseConnection>(registry_)) {}

PulseAudioHardware::~PulseAudioHardware() = default;

void PulseAudioHardware::shutDown() { connection_->stopThread(); }

bool PulseAudioHardware::serverAnswering() {
  PulseConnection::Lock lock(*connection_);
  return connection_->connected();
}

OSStatus PulseAudioHardware::readDeviceList(std::vector<AudioObjectID>& devices, bool consumeLoss) {
  devices.clear();
  // A proc runs on the pulse thread, which holds the lock already and must not wait.
  if (connection_->onPulseThread()) return kAudioHardwareIllegalOperationError;
  PulseConnection::Lock lock(*connection_);
  if (consumeLoss ? connection_->takeUnseenLoss() : connection_->lossUnseen()) return kAudioNoError;
  // Without a server there are no devices: an empty list, not an error.
  if (!connection_->connected()) return kAudioNoError;
  if (std::optional<std::vector<AudioObjectID>> held = connection_->held().freshDevices()) {
    devices = std::move(*held);
    return kAudioNoError;
  }
  switch (connection_->listDevices(devices)) {
    case PulseConnection::Answer::Done:
      return kAudioNoError;
    case PulseConnection::Answer::Failed:
      devices.clear();
      return kAudioHardwareUnspecifiedError;
    case PulseConnection::Answer::ServerGone:
      // The server went while answering: its devices went with it, which is what
      // the empty list says.
      devices.clear();
      if (consumeLoss) connection_->takeUnseenLoss();
      return kAudioNoError;
  }
  return kAudioHardwareUnspecifiedError;
}

OSStatus PulseAudioHardware::withSource(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                        bool withRunningState, const SourceReader& reader) {
  // A proc runs on the pulse thread, which holds the lock already and must not wait.
  if (connection_->onPulseThread()) return kAudioHardwareIllegalOperationError;
  PulseConnection::Lock lock(*connection_);
  // Until a reader has seen the old server's devices go, no id names a source.
  if (!connection_->connected() || connection_->lossUnseen()) return kAudioHardwareBadObjectError;
  const std::optional<uint32_t> index = connection_->held().indexOf(object);
  if (!index) return kAudioHardwareBadObjectError;
  // A new source is read by its UID the moment its first info is in, even while
  // further news of it is on the way: one to be locked is muted without waiting.
  if (SourceProperties::neverChanges(address))
    if (const SourceSnapshot* known = connection_->held().known(object)) return reader(*known, false, {});
  if (const SourceSnapshot* held = connection_->held().fresh(object)) {
    if (!withRunningState) return reader(*held, false, {});
    if (std::optional<bool> inUse = connection_->held().freshRunning(object))
      return reader(*held, *inUse, *connection_->held().freshUsers(object));
  }
  // Not provably fresh: the server answers.
  const PulseConnection::SourceRead read = connection_->readSource(*index, withRunningState);
  // The object may have gone, or another taken its index, while the server answered.
  if (!read.done || !read.source || read.source->isMonitor || connection_->held().indexOf(object) != index ||
      !connection_->held().sameObject(object, *read.source))
    return kAudioHardwareBadObjectError;
  if (withRunningState && !read.streamsAnswered) return kAudioHardwareUnspecifiedError;
  if (!withRunningState) return reader(*read.source, false, {});
  const SourceOutputTracker& tracker = connection_->outputs();
  return reader(*read.source, tracker.inUse(read.streams, *index), tracker.usersOf(read.streams, *index));
}

OSStatus PulseAudioHardware::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                             AudioPropertyValue& value) {
  if (object == kAudioObjectSystemObject) {
    if (!isDeviceList(address)) return kAudioHardwareUnknownPropertyError;
    std::vector<AudioObjectID> devices;
    const OSStatus status = readDeviceList(devices, true);
    if (status == kAudioNoError) value = std::move(devices);
    return status;
  }
  return withSource(object, address, SourceProperties::needsRunningState(address),
                    [&](const SourceSnapshot& source, bool inUse, const std::vector<DeviceUser>& users) {
                      return SourceProperties::read(source, inUse, users, address, value);
                    });
}

OSStatus PulseAudioHardware::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                 uint32_t& size) {
  if (object == kAudioObjectSystemObject) {
    if (!isDeviceList(address)) return kAudioHardwareUnknownPropertyError;
    std::vector<AudioObjectID> devices;
    const OSStatus status = readDeviceList(devices, false);
    if (status == kAudioNoError) size = static_cast<uint32_t>(devices.size() * sizeof(AudioObjectID));
    return status;
  }
  return withSource(object, address, false, [&](const SourceSnapshot& source, bool, const std::vector<DeviceUser>&) {
    return SourceProperties::size(source, address, size);
  });
}

OSStatus PulseAudioHardware::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                             const AudioPropertyValue& value) {
  if (object == kAudioObjectSystemObject) return kAudioHardwareUnknownPropertyError;
  if (address.selector == kAudioDevicePropertyChannelVolumes) return setChannelVolumes(object, address, value);
  if (address.selector != kAudioDevicePropertyMute || address.element != kAudioObjectPropertyElementMain ||
      address.scope == kAudioObjectPropertyScopeOutput)
    return kAudioHardwareUnknownPropertyError;
  const uint32_t* mute = std::get_if<uint32_t>(&value);
  if (mute == nullptr) return kAudioHardwareBadPropertySizeError;

  // A proc runs on the pulse thread, which holds the lock already and must not wait.
  if (connection_->onPulseThread()) return kAudioHardwareIllegalOperationError;
  std::optional<uint32_t> index;
  std::optional<std::pair<std::string, std::string>> node;
  {
    PulseConnection::Lock lock(*connection_);
    if (!connection_->connected() || connection_->lossUnseen()) return kAudioHardwareBadObjectError;
    index = connection_->held().indexOf(object);
    if (!index) return kAudioHardwareBadObjectError;
    if (const SourceSnapshot* info = connection_->held().infoAt(*index)) node.emplace(info->name, info->serial);
  }
  // The native guard hears of the write before it goes out, outside the lock.
  if (node) connection_->pipewireLockGuard().programWrites(node->first, node->second, *mute != 0);
  PulseConnection::Lock lock(*connection_);
  // The server, or the source, may have gone meanwhile.
  if (!connection_->connected() || connection_->lossUnseen() || connection_->held().indexOf(object) != index)
    return kAudioHardwareBadObjectError;
  switch (connection_->writeMute(*index, object, *mute != 0)) {
    case PulseConnection::WriteResult::Accepted:
      return kAudioNoError;
    case PulseConnection::WriteResult::NoSuchSource:
      return kAudioHardwareBadObjectError;
    case PulseConnection::WriteResult::Refused:
      return kAudioHardwareWriteRefusedError;
    case PulseConnection::WriteResult::Lost:
      return kAudioHardwareNotRunningError;
  }
  return kAudioHardwareUnspecifiedError;
}

OSStatus PulseAudioHardware::setChannelVolumes(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                               const AudioPropertyValue& value) {
  if (address.element != kAudioObjectPropertyElementMain || address.scope == kAudioObjectPropertyScopeOutput)
    return kAudioHardwareUnknownPropertyError;
  const auto* volumes = std::get_if<std::vector<float>>(&value);
  if (volumes == nullptr) return kAudioHardwareBadPropertySizeError;
  if (connection_->onPulseThread()) return kAudioHardwareIllegalOperationError;
  PulseConnection::Lock lock(*connection_);
  if (!connection_->connected() || connection_->lossUnseen()) return kAudioHardwareBadObjectError;
  const std::optional<uint32_t> index = connection_->held().indexOf(object);
  if (!index) return kAudioHardwareBadObjectError;
  // The server takes a volume for exactly the source's channels.
  const SourceSnapshot* source = connection_->held().infoAt(*index);
  if (source == nullptr || source->channelVolumes.empty()) return kAudioHardwareUnknownPropertyError;
  if (source->channelVolumes.size() != volumes->size()) return kAudioHardwareBadPropertySizeError;
  switch (connection_->writeVolume(*index, object, LevelGuard::rawVolumes(*volumes))) {
    case PulseConnection::WriteResult::Accepted:
      return kAudioNoError;
    case PulseConnection::WriteResult::NoSuchSource:
      return kAudioHardwareBadObjectError;
    case PulseConnection::WriteResult::Refused:
    case PulseConnection::WriteResult::Lost:
      return kAudioHardwareUnspecifiedError;
  }
  return kAudioHardwareUnspecifiedError;
}

void PulseAudioHardware::setLevelRule(const LevelRule& rule) {
  if (connection_->onPulseThread()) {
    connection_->setLevelRule(rule);
    return;
  }
  PulseConnection::Lock lock(*connection_);
  connection_->setLevelRule(rule);
}

void PulseAudioHardware::setNewDeviceRule(const NewDeviceRule& rule) {
  // A proc holds the lock already and may not wait: its releases go out unawaited.
  if (connection_->onPulseThread()) {
    connection_->setNewDeviceRule(rule, false);
    return;
  }
  PulseConnection::Lock lock(*connection_);
  connection_->setNewDeviceRule(rule, true);
}

void PulseAudioHardware::setLockRule(const LockRule& rule) {
  if (connection_->onPulseThread()) {
    connection_->setLockRule(rule);
    return;
  }
  PulseConnection::Lock lock(*connection_);
  connection_->setLockRule(rule);
}

OSStatus PulseAudioHardware::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                 AudioObjectPropertyListenerProc proc, void* clientData) {
  if (proc == nullptr) return kAudioHardwareIllegalOperationError;
  if (object == kAudioObjectSystemObject) {
    if (!isDeviceList(address) && !isRemuted(address) && !isLevelRestored(address))
      return kAudioHardwareUnknownPropertyError;
    registry_.add(object, address, proc, clientData);
    return kAudioNoError;
  }
  // Under the mainloop lock, so that no removal of the source comes between the
  // check and the registration: a source that goes afterwards takes the
  // registration with it and calls the device-list listeners. From the pulse
  // thread too (a proc registering, the lock already held), since no round trip
  // is needed.
  std::optional<PulseConnection::Lock> lock;
  if (!connection_->onPulseThread()) lock.emplace(*connection_);
  if (!connection_->connected() || !connection_->held().indexOf(object)) return kAudioHardwareBadObjectError;
  if (!SourceProperties::observable(address)) return kAudioHardwareUnknownPropertyError;
  registry_.add(object, address, proc, clientData);
  return kAudioNoError;
}

}  // namespace hushgate

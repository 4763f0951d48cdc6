#include "platform/linux/pulse/pulse_audio_hardware.h"

#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/introspect.h>

#include <algorithm>
#include <optional>

#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/source_id_map.h"
#include "platform/linux/pulse/source_output_tracker.h"
#include "platform/linux/pulse/source_properties.h"
#include "platform/linux/pulse/source_snapshot.h"

namespace hushgate {

using pulse::PulseConnection;
using pulse::SourceOutputTracker;
using pulse::SourceProperties;
using pulse::SourceSnapshot;

namespace {

bool isDeviceList(const AudioObjectPropertyAddress& address) {
  return address.selector == kAudioHardwarePropertyDevices && address.element == kAudioObjectPropertyElementMain;
}

bool isMuteRestored(const AudioObjectPropertyAddress& address) {
  return address.selector == kAudioHardwarePropertyMuteRestored && address.scope == kAudioObjectPropertyScopeGlobal &&
         address.element == kAudioObjectPropertyElementMain;
}

// The device properties whose changes the service reports, at exactly the
// addresses it reports them on: a registration that could never be called is
// refused rather than accepted.
bool isObservable(const AudioObjectPropertyAddress& address) {
  switch (address.selector) {
    case kAudioDevicePropertyVolumeScalar:
      return address.scope == kAudioObjectPropertyScopeInput && address.element <= 1;
    case kAudioDevicePropertyMute:
    case kAudioDevicePropertyDataSource:
    case kAudioDevicePropertyDeviceHasChanged:
      return address.scope == kAudioObjectPropertyScopeInput && address.element == kAudioObjectPropertyElementMain;
    case kAudioDevicePropertyDeviceIsRunningSomewhere:
      return address.scope == kAudioObjectPropertyScopeGlobal && address.element == kAudioObjectPropertyElementMain;
    default:
      return false;
  }
}

struct DeviceListRead {
  PulseConnection& connection;
  std::vector<std::pair<uint32_t, AudioObjectID>> devices;
  // The server answered with an error (or timed out): the list is unknown, not empty.
  bool failed = false;
};

// On the pulse thread, in the reply: the id is the one the held state gives the object.
void collectDevices(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto& read = *static_cast<DeviceListRead*>(data);
  if (eol < 0) read.failed = true;
  if (eol != 0 || info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX) return;
  if (auto id = read.connection.deviceListed(SourceSnapshot::fromInfo(*info)))
    read.devices.emplace_back(info->index, *id);
}

void collectSource(pa_context*, const pa_source_info* info, int eol, void* read) {
  if (eol != 0 || info == nullptr) return;
  static_cast<std::optional<SourceSnapshot>*>(read)->emplace(SourceSnapshot::fromInfo(*info));
}

struct RunningRead {
  bool failed = false;
  std::vector<SourceOutputTracker::Output> outputs;
};

void collectRunning(pa_context*, const pa_source_output_info* info, int eol, void* data) {
  auto& running = *static_cast<RunningRead*>(data);
  if (eol < 0) running.failed = true;
  if (eol != 0 || info == nullptr) return;
  running.outputs.push_back(SourceOutputTracker::fromInfo(*info));
}

struct MuteWrite {
  PulseConnection& connection;
  uint32_t index;
  AudioObjectID id;
  bool mute;
  bool success = false;
};

// On the pulse thread, in the acknowledgement, before any later event of the source.
void writeDone(pa_context*, int success, void* data) {
  auto& write = *static_cast<MuteWrite*>(data);
  write.success = success != 0;
  if (write.success) write.connection.writeAcknowledged(write.index, write.id, write.mute);
}

}  // namespace

PulseAudioHardware::PulseAudioHardware() : connection_(std::make_unique<PulseConnection>(registry_)) {}

PulseAudioHardware::~PulseAudioHardware() = default;

void PulseAudioHardware::shutDown() { connection_->stopThread(); }

bool PulseAudioHardware::serverAnswering() {
  PulseConnection::Lock lock(*connection_);
  return connection_->readyContext() != nullptr;
}

OSStatus PulseAudioHardware::readDeviceList(std::vector<AudioObjectID>& devices, bool consumeLoss) {
  devices.clear();
  // A proc runs on the pulse thread, which holds the lock already and must not wait.
  if (connection_->onPulseThread()) return kAudioHardwareIllegalOperationError;
  PulseConnection::Lock lock(*connection_);
  if (consumeLoss ? connection_->takeUnseenLoss() : connection_->lossUnseen()) return kAudioNoError;
  pa_context* context = connection_->readyContext();
  // Without a server there are no devices: an empty list, not an error.
  if (context == nullptr) return kAudioNoError;
  if (std::optional<std::vector<AudioObjectID>> held = connection_->held().freshDevices()) {
    devices = std::move(*held);
    return kAudioNoError;
  }
  DeviceListRead read{*connection_, {}};
  const bool done = connection_->wait(pa_context_get_source_info_list(context, &collectDevices, &read));
  if (!done) {
    // The server went while answering: its devices went with it, which is what the
    // empty list says. A server still there that did not answer is an error.
    if (connection_->readyContext() != nullptr) return kAudioHardwareUnspecifiedError;
    if (consumeLoss) connection_->takeUnseenLoss();
    return kAudioNoError;
  }
  if (read.failed) return kAudioHardwareUnspecifiedError;
  std::sort(read.devices.begin(), read.devices.end());
  for (const auto& [index, id] : read.devices) devices.push_back(id);
  return kAudioNoError;
}

OSStatus PulseAudioHardware::withSource(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                        bool withRunningState, const SourceReader& reader) {
  // A proc runs on the pulse thread, which holds the lock already and must not wait.
  if (connection_->onPulseThread()) return kAudioHardwareIllegalOperationError;
  PulseConnection::Lock lock(*connection_);
  pa_context* context = connection_->readyContext();
  // Until a reader has seen the old server's devices go, no id names a source.
  if (context == nullptr || connection_->lossUnseen()) return kAudioHardwareBadObjectError;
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
  // Not provably fresh: the server answers. Both requests go out before waiting:
  // one round trip, not two.
  std::optional<SourceSnapshot> source;
  pa_operation* sourceOp = pa_context_get_source_info_by_index(context, *index, &collectSource, &source);
  RunningRead running{false, {}};
  pa_operation* outputsOp =
      withRunningState ? pa_context_get_source_output_info_list(context, &collectRunning, &running) : nullptr;
  const bool sourceDone = connection_->wait(sourceOp);
  const bool outputsDone = connection_->wait(outputsOp);
  // The object may have gone, or another taken its index, while the server answered.
  if (!sourceDone || !source || source->isMonitor || connection_->held().indexOf(object) != index ||
      !connection_->held().sameObject(object, *source))
    return kAudioHardwareBadObjectError;
  if (withRunningState && (!outputsDone || running.failed)) return kAudioHardwareUnspecifiedError;
  if (!withRunningState) return reader(*source, false, {});
  const SourceOutputTracker& tracker = connection_->outputs();
  return reader(*source, tracker.inUse(running.outputs, *index), tracker.usersOf(running.outputs, *index));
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
  if (address.selector != kAudioDevicePropertyMute || address.element != kAudioObjectPropertyElementMain ||
      address.scope == kAudioObjectPropertyScopeOutput)
    return kAudioHardwareUnknownPropertyError;
  const uint32_t* mute = std::get_if<uint32_t>(&value);
  if (mute == nullptr) return kAudioHardwareBadPropertySizeError;

  // A proc runs on the pulse thread, which holds the lock already and must not wait.
  if (connection_->onPulseThread()) return kAudioHardwareIllegalOperationError;
  PulseConnection::Lock lock(*connection_);
  pa_context* context = connection_->readyContext();
  if (context == nullptr || connection_->lossUnseen()) return kAudioHardwareBadObjectError;
  const std::optional<uint32_t> index = connection_->held().indexOf(object);
  if (!index) return kAudioHardwareBadObjectError;
  connection_->writeIssued(*index, *mute != 0);
  if (*mute == 0) {
    connection_->waitForLockMutes(*index);
    // The server, or the source, may have gone meanwhile.
    if (connection_->readyContext() != context || connection_->held().indexOf(object) != index)
      return kAudioHardwareBadObjectError;
  }
  MuteWrite write{*connection_, *index, object, *mute != 0};
  pa_operation* operation =
      pa_context_set_source_mute_by_index(context, *index, write.mute ? 1 : 0, &writeDone, &write);
  if (operation == nullptr) return kAudioHardwareUnspecifiedError;
  // The held state answers reads of this source again once the answer to a request
  // sent after the write is in. A write that changes the mute brings the server's
  // change event, whose fetch is such a request; one that changes nothing (as far
  // as the held state knows) brings no event, so it is followed by a fetch of its own.
  if (!connection_->held().expectsChange(*index, write.mute)) connection_->fetchSource(*index, false);
  // The write returns once the server acknowledged it, so a read that follows sees it.
  if (!connection_->wait(operation)) return kAudioHardwareUnspecifiedError;
  if (write.success) return kAudioNoError;
  const OSStatus refused =
      pa_context_errno(context) == PA_ERR_NOENTITY ? kAudioHardwareBadObjectError : kAudioHardwareUnspecifiedError;
  // A refused write brings no event either: fetched anew, reads are cheap again.
  connection_->fetchSource(*index, false);
  return refused;
}

void PulseAudioHardware::setNewDeviceRule(const NewDeviceRule& rule) {
  // A proc holds the lock already and may not wait: its releases go out unawaited.
  if (connection_->onPulseThread()) {
    for (pa_operation* release : connection_->setNewDeviceRule(rule)) pa_operation_unref(release);
    return;
  }
  PulseConnection::Lock lock(*connection_);
  for (pa_operation* release : connection_->setNewDeviceRule(rule)) connection_->wait(release);
  connection_->waitForReleases();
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
    if (!isDeviceList(address) && !isMuteRestored(address)) return kAudioHardwareUnknownPropertyError;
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
  if (connection_->readyContext() == nullptr || !connection_->held().indexOf(object))
    return kAudioHardwareBadObjectError;
  if (!isObservable(address)) return kAudioHardwareUnknownPropertyError;
  registry_.add(object, address, proc, clientData);
  return kAudioNoError;
}

}  // namespace hushgate

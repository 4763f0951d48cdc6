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

struct PulseAudioHardware::SourceRead {
  uint32_t index = 0;
  std::optional<SourceSnapshot> source;
  bool inUse = false;
};

namespace {

bool isDeviceList(const AudioObjectPropertyAddress& address) {
  return address.selector == kAudioHardwarePropertyDevices && address.element == kAudioObjectPropertyElementMain;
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
  std::vector<AudioObjectID>& devices;
  // The server answered with an error (or timed out): the list is unknown, not empty.
  bool failed = false;
};

void collectDevices(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto& read = *static_cast<DeviceListRead*>(data);
  if (eol < 0) read.failed = true;
  if (eol != 0 || info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX) return;
  if (auto id = pulse::objectIdForSource(info->index)) read.devices.push_back(*id);
}

void collectSource(pa_context*, const pa_source_info* info, int eol, void* read) {
  if (eol != 0 || info == nullptr) return;
  static_cast<std::optional<SourceSnapshot>*>(read)->emplace(SourceSnapshot::fromInfo(*info));
}

struct RunningRead {
  uint32_t index;
  bool inUse = false;
  bool failed = false;
};

void collectRunning(pa_context*, const pa_source_output_info* info, int eol, void* data) {
  auto& running = *static_cast<RunningRead*>(data);
  if (eol < 0) running.failed = true;
  if (eol != 0 || info == nullptr) return;
  SourceOutputTracker::Output output = SourceOutputTracker::fromInfo(*info);
  if (output.source == running.index && SourceOutputTracker::records(output)) running.inUse = true;
}

void collectSuccess(pa_context*, int success, void* result) { *static_cast<bool*>(result) = success != 0; }

struct PendingRegistration {
  pulse::ListenerRegistry& registry;
  AudioObjectID object;
  AudioObjectPropertyAddress address;
  AudioObjectPropertyListenerProc proc;
  void* clientData;
  bool registered = false;
};

// Registered in the reply itself, on the pulse thread: a removal of the source that
// follows the reply then finds the registration and drops it.
void registerIfPresent(pa_context*, const pa_source_info* info, int eol, void* data) {
  if (eol != 0 || info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX) return;
  auto& pending = *static_cast<PendingRegistration*>(data);
  pending.registry.add(pending.object, pending.address, pending.proc, pending.clientData);
  pending.registered = true;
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
  PulseConnection::Lock lock(*connection_);
  if (connection_->onPulseThread()) return kAudioHardwareIllegalOperationError;
  if (consumeLoss ? connection_->takeUnseenLoss() : connection_->lossUnseen()) return kAudioNoError;
  pa_context* context = connection_->readyContext();
  // Without a server there are no devices: an empty list, not an error.
  if (context == nullptr) return kAudioNoError;
  DeviceListRead read{devices};
  if (!connection_->wait(pa_context_get_source_info_list(context, &collectDevices, &read))) devices.clear();
  if (read.failed) {
    devices.clear();
    return kAudioHardwareUnspecifiedError;
  }
  std::sort(devices.begin(), devices.end());
  return kAudioNoError;
}

OSStatus PulseAudioHardware::readSource(AudioObjectID object, bool withRunningState, SourceRead& read) {
  const std::optional<uint32_t> index = pulse::sourceIndexForObject(object);
  if (!index) return kAudioHardwareBadObjectError;
  read.index = *index;
  PulseConnection::Lock lock(*connection_);
  if (connection_->onPulseThread()) return kAudioHardwareIllegalOperationError;
  pa_context* context = connection_->readyContext();
  // Until a reader has seen the old server's devices go, an id may name a
  // source of the new server that reuses its index.
  if (context == nullptr || connection_->lossUnseen()) return kAudioHardwareBadObjectError;
  // Both requests go out before waiting: one round trip, not two.
  pa_operation* sourceOp = pa_context_get_source_info_by_index(context, *index, &collectSource, &read.source);
  RunningRead running{*index};
  pa_operation* outputsOp =
      withRunningState ? pa_context_get_source_output_info_list(context, &collectRunning, &running) : nullptr;
  const bool sourceDone = connection_->wait(sourceOp);
  const bool outputsDone = connection_->wait(outputsOp);
  if (!sourceDone || !read.source || read.source->isMonitor) return kAudioHardwareBadObjectError;
  if (withRunningState && (!outputsDone || running.failed)) return kAudioHardwareUnspecifiedError;
  read.inUse = running.inUse;
  return kAudioNoError;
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
  SourceRead read;
  if (const OSStatus status = readSource(object, SourceProperties::needsRunningState(address), read);
      status != kAudioNoError)
    return status;
  return SourceProperties::read(*read.source, read.inUse, address, value);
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
  SourceRead read;
  if (const OSStatus status = readSource(object, false, read); status != kAudioNoError) return status;
  return SourceProperties::size(*read.source, address, size);
}

OSStatus PulseAudioHardware::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                             const AudioPropertyValue& value) {
  if (object == kAudioObjectSystemObject) return kAudioHardwareUnknownPropertyError;
  const std::optional<uint32_t> index = pulse::sourceIndexForObject(object);
  if (!index) return kAudioHardwareBadObjectError;
  if (address.selector != kAudioDevicePropertyMute || address.element != kAudioObjectPropertyElementMain ||
      address.scope == kAudioObjectPropertyScopeOutput)
    return kAudioHardwareUnknownPropertyError;
  const uint32_t* mute = std::get_if<uint32_t>(&value);
  if (mute == nullptr) return kAudioHardwareBadPropertySizeError;

  PulseConnection::Lock lock(*connection_);
  if (connection_->onPulseThread()) return kAudioHardwareIllegalOperationError;
  pa_context* context = connection_->readyContext();
  if (context == nullptr || connection_->lossUnseen()) return kAudioHardwareBadObjectError;
  bool success = false;
  // The write returns once the server acknowledged it, so a read that follows sees it.
  if (!connection_->wait(
          pa_context_set_source_mute_by_index(context, *index, *mute != 0 ? 1 : 0, &collectSuccess, &success)))
    return kAudioHardwareUnspecifiedError;
  if (success) return kAudioNoError;
  return pa_context_errno(context) == PA_ERR_NOENTITY ? kAudioHardwareBadObjectError : kAudioHardwareUnspecifiedError;
}

OSStatus PulseAudioHardware::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                 AudioObjectPropertyListenerProc proc, void* clientData) {
  if (proc == nullptr) return kAudioHardwareIllegalOperationError;
  if (object == kAudioObjectSystemObject) {
    if (!isDeviceList(address)) return kAudioHardwareUnknownPropertyError;
    registry_.add(object, address, proc, clientData);
    return kAudioNoError;
  }
  const std::optional<uint32_t> index = pulse::sourceIndexForObject(object);
  if (!index) return kAudioHardwareBadObjectError;
  if (!isObservable(address)) return kAudioHardwareUnknownPropertyError;

  PulseConnection::Lock lock(*connection_);
  if (connection_->onPulseThread()) {
    // From a proc: no round trip is possible here, the state the thread holds decides.
    if (!connection_->knowsSource(*index)) return kAudioHardwareBadObjectError;
    registry_.add(object, address, proc, clientData);
    return kAudioNoError;
  }
  pa_context* context = connection_->readyContext();
  if (context == nullptr || connection_->lossUnseen()) return kAudioHardwareBadObjectError;
  PendingRegistration pending{registry_, object, address, proc, clientData};
  connection_->wait(pa_context_get_source_info_by_index(context, *index, &registerIfPresent, &pending));
  return pending.registered ? kAudioNoError : kAudioHardwareBadObjectError;
}

}  // namespace hushgate

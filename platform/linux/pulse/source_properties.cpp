#include "platform/linux/pulse/source_properties.h"

#include <string>
#include <vector>

#include "platform/linux/pulse/level_guard.h"

namespace hushgate::pulse {
namespace {

// A source is a capture device: it has no output side, and asking for one is
// asking for a property it does not have.
bool inputSide(uint32_t scope) {
  return scope == kAudioObjectPropertyScopeInput || scope == kAudioObjectPropertyScopeGlobal;
}

constexpr uint32_t kPointerSize = 8;  // a string reference, as the service hands them out
constexpr uint32_t kTranslationSize = 32;

}  // namespace

bool SourceProperties::observable(const AudioObjectPropertyAddress& address) {
  for (const AudioObjectPropertyAddress& reported : {kMute, kDataSource, kHasChanged, kRunning, volume(0), volume(1)})
    if (address == reported) return true;
  return false;
}

OSStatus SourceProperties::has(const SourceSnapshot& source, const AudioObjectPropertyAddress& address) {
  const uint32_t element = address.element;
  switch (address.selector) {
    case kAudioDevicePropertyStreams:
    case kAudioDevicePropertyDeviceUID:
    case kAudioObjectPropertyName:
    case kAudioDevicePropertyDeviceIsRunningSomewhere:
    case kAudioDevicePropertyUsers:
      return element == kAudioObjectPropertyElementMain ? kAudioNoError : kAudioHardwareUnknownPropertyError;
    case kAudioDevicePropertyMute:
    case kAudioDevicePropertyDataSource:
    case kAudioDevicePropertyDataSourceNameForIDCFString:
      return inputSide(address.scope) && element == kAudioObjectPropertyElementMain
                 ? kAudioNoError
                 : kAudioHardwareUnknownPropertyError;
    case kAudioDevicePropertyVolumeScalar:
      return inputSide(address.scope) && source.volumeScalar(element).has_value() ? kAudioNoError
                                                                                  : kAudioHardwareUnknownPropertyError;
    case kAudioDevicePropertyChannelVolumes:
      return inputSide(address.scope) && element == kAudioObjectPropertyElementMain && !source.channelVolumes.empty()
                 ? kAudioNoError
                 : kAudioHardwareUnknownPropertyError;
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

bool SourceProperties::needsRunningState(const AudioObjectPropertyAddress& address) {
  return address.selector == kAudioDevicePropertyDeviceIsRunningSomewhere ||
         address.selector == kAudioDevicePropertyUsers;
}

bool SourceProperties::neverChanges(const AudioObjectPropertyAddress& address) {
  // The UID is the name, which is part of what tells one object from another; a
  // source has its one capture stream for as long as it is a source at all.
  return address.selector == kAudioDevicePropertyDeviceUID || address.selector == kAudioDevicePropertyStreams;
}

OSStatus SourceProperties::read(const SourceSnapshot& source, bool inUse, const AudioObjectPropertyAddress& address,
                                AudioPropertyValue& value) {
  return read(source, inUse, {}, address, value);
}

OSStatus SourceProperties::read(const SourceSnapshot& source, bool inUse, const std::vector<DeviceUser>& users,
                                const AudioObjectPropertyAddress& address, AudioPropertyValue& value) {
  if (const OSStatus status = has(source, address); status != kAudioNoError) return status;
  switch (address.selector) {
    case kAudioDevicePropertyStreams:
      // One placeholder id per stream: a source has exactly one capture stream and no
      // stream objects of its own.
      value = std::vector<AudioObjectID>(address.scope == kAudioObjectPropertyScopeOutput ? 0 : 1, kAudioObjectUnknown);
      return kAudioNoError;
    case kAudioDevicePropertyDeviceUID:
      value = source.name;
      return kAudioNoError;
    case kAudioObjectPropertyName:
      value = source.description;
      return kAudioNoError;
    case kAudioDevicePropertyDeviceIsRunningSomewhere:
      value = uint32_t{inUse ? 1u : 0u};
      return kAudioNoError;
    case kAudioDevicePropertyUsers:
      value = users;
      return kAudioNoError;
    case kAudioDevicePropertyMute:
      value = uint32_t{source.mute ? 1u : 0u};
      return kAudioNoError;
    case kAudioDevicePropertyDataSource:
      value = source.activePort;
      return kAudioNoError;
    case kAudioDevicePropertyVolumeScalar:
      value = *source.volumeScalar(address.element);
      return kAudioNoError;
    case kAudioDevicePropertyChannelVolumes:
      value = LevelGuard::level(source.channelVolumes);
      return kAudioNoError;
    case kAudioDevicePropertyDataSourceNameForIDCFString: {
      AudioValueTranslation* translation = std::get_if<AudioValueTranslation>(&value);
      if (translation == nullptr) return kAudioHardwareBadPropertySizeError;
      std::optional<std::string> description = source.portDescription(translation->input);
      if (!description) return kAudioHardwareIllegalOperationError;
      translation->output = std::move(description);
      return kAudioNoError;
    }
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

OSStatus SourceProperties::size(const SourceSnapshot& source, const AudioObjectPropertyAddress& address,
                                uint32_t& size) {
  if (const OSStatus status = has(source, address); status != kAudioNoError) return status;
  switch (address.selector) {
    case kAudioDevicePropertyStreams:
      size = address.scope == kAudioObjectPropertyScopeOutput ? 0 : 4;
      return kAudioNoError;
    case kAudioDevicePropertyDeviceUID:
    case kAudioObjectPropertyName:
    case kAudioDevicePropertyUsers:
      size = kPointerSize;
      return kAudioNoError;
    case kAudioDevicePropertyDataSourceNameForIDCFString:
      size = kTranslationSize;
      return kAudioNoError;
    case kAudioDevicePropertyChannelVolumes:
      size = static_cast<uint32_t>(4 * source.channelVolumes.size());
      return kAudioNoError;
    default:
      size = 4;
      return kAudioNoError;
  }
}

}  // namespace hushgate::pulse

#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio_hardware.h"
#include "platform/linux/pulse/source_snapshot.h"

namespace hushgate::pulse {

// Which device properties a source answers, and with what: the mapping from a
// source's state to the audio-object properties, kept free of any server I/O.
//
// What each address means for a source is kept here and nowhere else: which a
// source has, which a change is reported on (the change diff and the held state
// name these constants), and how each reads.
class SourceProperties {
 public:
  static constexpr uint32_t kInput = kAudioObjectPropertyScopeInput;
  static constexpr AudioObjectPropertyAddress kMute{kAudioDevicePropertyMute, kInput, 0};
  static constexpr AudioObjectPropertyAddress kDataSource{kAudioDevicePropertyDataSource, kInput, 0};
  static constexpr AudioObjectPropertyAddress kHasChanged{kAudioDevicePropertyDeviceHasChanged, kInput, 0};
  // The running state and the users, which the source info does not carry.
  static constexpr AudioObjectPropertyAddress kRunning{kAudioDevicePropertyDeviceIsRunningSomewhere,
                                                       kAudioObjectPropertyScopeGlobal, 0};
  static constexpr AudioObjectPropertyAddress volume(uint32_t element) {
    return {kAudioDevicePropertyVolumeScalar, kInput, element};
  }
  // Whether a change of the source is ever reported at exactly this address: a
  // registration that could never be called is refused rather than accepted.
  static bool observable(const AudioObjectPropertyAddress& address);

  // Whether the source has the property at all (an unknown property, a scope
  // or element it lacks, or a volume it does not have answer an error).
  static OSStatus has(const SourceSnapshot& source, const AudioObjectPropertyAddress& address);
  // `inUse` is the source's running state, which the source info alone does not tell.
  // For 'lscn' `value` holds the translation whose input is the port id.
  static OSStatus read(const SourceSnapshot& source, bool inUse, const AudioObjectPropertyAddress& address,
                       AudioPropertyValue& value);
  // The same, with the applications recording from it for 'usrs'.
  static OSStatus read(const SourceSnapshot& source, bool inUse, const std::vector<DeviceUser>& users,
                       const AudioObjectPropertyAddress& address, AudioPropertyValue& value);
  static OSStatus size(const SourceSnapshot& source, const AudioObjectPropertyAddress& address, uint32_t& size);
  // Whether the property needs the source outputs to be answered ('gone', 'usrs').
  static bool needsRunningState(const AudioObjectPropertyAddress& address);
  // Whether the property never changes for one source object (its UID, its
  // streams), so that any state held of that object answers it.
  static bool neverChanges(const AudioObjectPropertyAddress& address);
};

}  // namespace hushgate::pulse

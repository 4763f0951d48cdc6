#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/device_user.h"
#include "platform/four_char_code.h"

namespace hushgate {

using AudioObjectID = uint32_t;
using OSStatus = int32_t;

constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;

constexpr OSStatus kAudioNoError = 0;
constexpr OSStatus kAudioHardwareUnknownPropertyError = static_cast<OSStatus>(fourCharCode("who?"));
constexpr OSStatus kAudioHardwareBadObjectError = static_cast<OSStatus>(fourCharCode("!obj"));
constexpr OSStatus kAudioHardwareBadPropertySizeError = static_cast<OSStatus>(fourCharCode("!siz"));
constexpr OSStatus kAudioHardwareUnspecifiedError = static_cast<OSStatus>(fourCharCode("what"));
constexpr OSStatus kAudioHardwareIllegalOperationError = static_cast<OSStatus>(fourCharCode("nope"));
// The server answered a write with a refusal: the device is as it was.
constexpr OSStatus kAudioHardwareWriteRefusedError = static_cast<OSStatus>(fourCharCode("!wrt"));
// The server went away before it answered: whether the write took is unknown.
constexpr OSStatus kAudioHardwareNotRunningError = static_cast<OSStatus>(fourCharCode("stop"));

// Selectors.
constexpr uint32_t kAudioHardwarePropertyDevices = fourCharCode("dev#");
constexpr uint32_t kAudioDevicePropertyStreams = fourCharCode("stm#");
constexpr uint32_t kAudioDevicePropertyDeviceUID = fourCharCode("uid ");
constexpr uint32_t kAudioObjectPropertyName = fourCharCode("lnam");
constexpr uint32_t kAudioDevicePropertyDataSource = fourCharCode("ssrc");
constexpr uint32_t kAudioDevicePropertyDataSourceNameForIDCFString = fourCharCode("lscn");
constexpr uint32_t kAudioDevicePropertyDeviceHasChanged = fourCharCode("diff");
constexpr uint32_t kAudioDevicePropertyMute = fourCharCode("mute");
constexpr uint32_t kAudioDevicePropertyDeviceIsRunningSomewhere = fourCharCode("gone");
constexpr uint32_t kAudioDevicePropertyVolumeScalar = fourCharCode("volm");
// Who records from the device: one entry per client, read-only. A change of it
// is reported on the running-somewhere address ('gone'), whose listeners are the
// ones that care who is listening.
constexpr uint32_t kAudioDevicePropertyUsers = fourCharCode("usrs");
// The service muted a device again under the lock rule (see LockRule). Listened
// to on the system object, never read: the proc is called with the id of the
// device muted again as its object.
constexpr uint32_t kAudioHardwarePropertyRemuted = fourCharCode("rmut");
// Every channel's volume at once, in the device's channel order, as fractions of
// the normal level (1 = 100 %, above it amplified). Read and written whole, so
// that a write keeps the balance it was given; changes are reported on 'volm'.
constexpr uint32_t kAudioDevicePropertyChannelVolumes = fourCharCode("cvol");
// The service set a device's volume back under the level rule (see LevelRule).
// Listened to on the system object like 'rmut', never read.
constexpr uint32_t kAudioHardwarePropertyLevelRestored = fourCharCode("rlvl");

// Scopes.
constexpr uint32_t kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
constexpr uint32_t kAudioObjectPropertyScopeInput = fourCharCode("inpt");
constexpr uint32_t kAudioObjectPropertyScopeOutput = fourCharCode("outp");

// Elements.
constexpr uint32_t kAudioObjectPropertyElementMain = 0;

struct AudioObjectPropertyAddress {
  uint32_t selector = 0;
  uint32_t scope = kAudioObjectPropertyScopeGlobal;
  uint32_t element = kAudioObjectPropertyElementMain;
  friend bool operator==(const AudioObjectPropertyAddress&, const AudioObjectPropertyAddress&) = default;
};

// 'lscn': the caller puts the data-source id in `input`; the service fills `output`.
struct AudioValueTranslation {
  uint32_t input = 0;
  std::optional<std::string> output;
  friend bool operator==(const AudioValueTranslation&, const AudioValueTranslation&) = default;
};

// A property value. 'mute', 'gone', 'ssrc' are u32; 'volm' f32; 'uid ' and 'lnam'
// strings; 'dev#' an id list; 'lscn' a translation; 'usrs' a user list; 'cvol'
// one float per channel.
using AudioPropertyValue = std::variant<std::monostate, uint32_t, float, std::string, std::vector<AudioObjectID>,
                                        AudioValueTranslation, std::vector<DeviceUser>, std::vector<float>>;

// What the program will decide for a device it has not seen yet, handed to the
// service ahead of time: a microphone the program is going to lock must not be
// live while the program is still reading it, nor while the program's thread is
// still waking up. The service mutes such a device the moment it appears, as its
// own write, before any listener is called for it.
//
// A device the rule muted stays in the service's charge until the program writes
// its mute itself; while it does, a later rule that no longer mutes it gives it
// back the mute it came with. Devices whose mute cannot be written are left alone.
struct NewDeviceRule {
  bool mute = false;                 // a new device comes up muted...
  std::set<std::string> exceptUids;  // ...unless its UID is one of these
  bool mutes(const std::optional<std::string>& uid) const { return mute && !(uid && exceptUids.contains(*uid)); }
  friend bool operator==(const NewDeviceRule&, const NewDeviceRule&) = default;
};

// The microphones the program keeps locked, by UID, handed to the service ahead of
// time: a locked microphone that anyone else unmutes must be muted again in the
// turn the service learns of it, not once the program's thread gets round to it.
// The service mutes such a device again on its own thread and reports each time
// it did to the listeners of kAudioHardwarePropertyRemuted; the program still
// decides what that means (a denial) and still enforces the lock itself.
//
// The program's own write of "unmuted" to a device takes that device out of the
// rule until the program writes "muted" to it again, so a device being unlocked,
// or tested, is never fought over.
struct LockRule {
  std::set<std::string> uids;
  bool locks(const std::optional<std::string>& uid) const { return uid && uids.contains(*uid); }
  friend bool operator==(const LockRule&, const LockRule&) = default;
};

// The volumes the program holds, by UID, handed to the service ahead of time:
// another client's change of such a device's volume ('cvol') is set back, on the
// service's own thread, in the turn the service learns of it, and each time is
// reported to the listeners of kAudioHardwarePropertyLevelRestored.
//
// The service only ever writes volumes under this rule, never a mute: holding a
// level cannot open a microphone. The program writes a held device's volume only
// to the level the rule holds for it, and hands the rule over first, so its own
// writes are never set back.
struct LevelRule {
  std::map<std::string, std::vector<float>> levels;
  // Volumes closer than this to the held ones count as held: a server may give a
  // level back rounded through its own scale.
  static constexpr float kTolerance = 0.002f;
  const std::vector<float>* levelFor(const std::optional<std::string>& uid) const {
    if (!uid) return nullptr;
    auto found = levels.find(*uid);
    return found == levels.end() ? nullptr : &found->second;
  }
  // Whether `now` reads as `held`, channel by channel.
  static bool matches(const std::vector<float>& held, const std::vector<float>& now) {
    if (held.size() != now.size()) return false;
    for (std::size_t i = 0; i < held.size(); ++i)
      if (held[i] - now[i] > kTolerance || now[i] - held[i] > kTolerance) return false;
    return true;
  }
  // The held level for a device of `channels` channels: as held when the count
  // is the same, else every channel at the held loudest.
  static std::vector<float> forChannels(const std::vector<float>& held, std::size_t channels) {
    if (held.size() == channels || held.empty()) return held;
    float loudest = 0;
    for (float volume : held) loudest = volume > loudest ? volume : loudest;
    return std::vector<float>(channels, loudest);
  }
  friend bool operator==(const LevelRule&, const LevelRule&) = default;
};

// Called on a thread of the audio backend, never on the main thread.
using AudioObjectPropertyListenerProc = OSStatus (*)(AudioObjectID object, uint32_t addressCount,
                                                     const AudioObjectPropertyAddress* addresses, void* clientData);

// The calls of the system audio service. Every call runs synchronously on the
// calling thread and returns kAudioNoError or an error status.
class AudioHardware {
 public:
  virtual ~AudioHardware() = default;

  // Reads a property. For 'lscn' `value` must hold the translation's input on entry.
  virtual OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                   AudioPropertyValue& value) = 0;
  // Size in bytes of the property's data: 4 per stream for 'stm#', 4 per id for 'dev#'.
  virtual OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                       uint32_t& size) = 0;
  // Writes a property; returns only once the write has taken effect, so a read that
  // follows sees it.
  virtual OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                   const AudioPropertyValue& value) = 0;
  virtual OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                       AudioObjectPropertyListenerProc proc, void* clientData) = 0;
  // Replaces the rule for devices that appear from now on (see NewDeviceRule);
  // returns once the devices it releases have their mute back.
  virtual void setNewDeviceRule(const NewDeviceRule& rule) = 0;
  // Replaces the lock rule (see LockRule).
  virtual void setLockRule(const LockRule& rule) = 0;
  // Replaces the level rule (see LevelRule).
  virtual void setLevelRule(const LevelRule& rule) = 0;
};

}  // namespace hushgate

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"

namespace hushgate::sim {

// How a simulated device's input mute control behaves.
enum class MuteBehaviour {
  Normal,
  // No mute control: every read and write of 'mute' fails.
  Missing,
  // Writes are accepted and change nothing.
  IgnoresWrites,
  // Reads give 2 whatever was written.
  ReportsTwo,
  // Writes are ignored until the device has been written `ignoredMuteWrites`
  // times, then take effect. With the default 4 the lockability test passes on
  // exactly its third attempt (each failed attempt writes twice).
  PassesOnThirdAttempt,
};

// What a simulated audio device is made of. Absent optionals make the matching
// read fail, as on a device without that property.
struct SimAudioDevice {
  // Explicit object id; none gives the next free id from 100 upwards.
  std::optional<AudioObjectID> id{};
  std::optional<std::string> uid{};
  std::optional<std::string> name{};
  uint32_t inputStreams = 1;
  uint32_t outputStreams = 0;
  MuteBehaviour muteBehaviour = MuteBehaviour::Normal;
  uint32_t ignoredMuteWrites = 4;
  uint32_t mute = 0;
  // This many of the next 'mute' writes fail with an error status and change
  // nothing, as a write to a device the server is dropping does.
  uint32_t failingMuteWrites = 0;
  // Another client unmutes the device as fast as the service answers: each of
  // this many next mute writes of 1 takes and is undone at once, before anyone
  // can read the device back, and both changes are reported. A mute the
  // service's new-device rule gives it is undone as well while this lasts.
  uint32_t racedMutes = 0;
  // Selectors whose reads (data and size) fail for now, as during a server hiccup.
  std::vector<uint32_t> failingReads{};
  // 'volm' on element 0 (main) and element 1 (first channel).
  std::optional<float> mainVolume{};
  std::optional<float> channelVolume{};
  // 'cvol', every channel; empty: the device has no such property. A write of
  // it sets the two above as well, where the device has them (the average and
  // the first channel, at most 1).
  std::vector<float> channelVolumes{};
  // 'gone'; none: the read fails.
  std::optional<bool> running = false;
  // 'ssrc'; none: the read fails.
  std::optional<uint32_t> dataSource{};
  // 'lscn': data-source id -> name.
  std::map<uint32_t, std::string> dataSourceNames{};
  // The recording streams another application opened on the device, by stream
  // id; 'usrs' lists their applications, each once.
  std::map<uint32_t, DeviceUser> streams{};
};

}  // namespace hushgate::sim

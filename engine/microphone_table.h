#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/audio_hardware.h"
#include "platform/four_char_code.h"

namespace hushgate {

constexpr int MicrophoneCapacity = 30;

using AccessState = uint32_t;
constexpr AccessState AccessLocked = fourCharCode("lock");
constexpr AccessState AccessUnlocked = fourCharCode("unlo");
constexpr AccessState AccessInUse = fourCharCode("acce");

enum LockSummary : int32_t { AllLocked = 1, NoneLocked = 0, Mixed = -1 };

constexpr double NewRowLastAlertTime = -1e-10;

// The lockable microphones of the last discovery pass, as fixed parallel arrays
// indexed by row; rows at or past micCount are stale and never read.
struct MicrophoneTable {
  std::array<AudioObjectID, MicrophoneCapacity> deviceId{};
  std::array<std::optional<std::string>, MicrophoneCapacity> uid{};
  std::array<std::string, MicrophoneCapacity> name{};
  std::array<bool, MicrophoneCapacity> locked{};
  std::array<bool, MicrophoneCapacity> inputOnly{};
  std::array<double, MicrophoneCapacity> savedVolume{};
  std::array<AccessState, MicrophoneCapacity> accessState{};
  std::array<double, MicrophoneCapacity> lastAlertTime{};
  int32_t micCount = 0;

  LockSummary lockAllState() const;
  // The first valid row whose UID equals `uid`, or -1; a missing UID matches nothing.
  int rowForUid(const std::optional<std::string>& uid) const;
  // The valid row that holds this device id, or -1.
  int rowForDevice(AudioObjectID device) const;
};

}  // namespace hushgate

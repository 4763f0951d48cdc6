#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/microphone_table.h"

namespace hushgate {

// A lockable microphone that found no row because the table's rows were all
// taken. It has no menu entry, so it is kept apart from the table, but it is
// locked, enforced and announced by the same rules as a row.
struct UnlistedMicrophone {
  AudioObjectID deviceId = kAudioObjectUnknown;
  std::optional<std::string> uid;
  std::string name;
  bool locked = false;
  double lastAlertTime = NewRowLastAlertTime;
  // The user has been told that it is locked and not listed.
  bool told = false;
  // Unmutes by another party undone since it became unlisted.
  int deniedCount = 0;
};

// The microphones past the table, in the order of the system device list.
struct UnlistedMicrophones {
  std::vector<UnlistedMicrophone> devices;

  // The first device whose UID equals `uid`, or -1; a missing UID matches nothing.
  int indexForUid(const std::optional<std::string>& uid) const;
  int indexForDevice(AudioObjectID device) const;
  int lockedCount() const;
};

// The lock summary over the rows and the unlisted microphones together: a
// microphone without a row still counts when the program says "all locked".
LockSummary lockAllState(const MicrophoneTable& table, const UnlistedMicrophones& unlisted);

}  // namespace hushgate

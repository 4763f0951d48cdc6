#include "engine/microphone_table.h"

#include "app/text_format.h"

namespace hushgate {

LockSummary MicrophoneTable::lockAllState() const {
  if (micCount == 0) return Mixed;
  int lockedCount = 0;
  for (int row = 0; row < micCount; ++row) lockedCount += locked[static_cast<size_t>(row)] ? 1 : 0;
  if (lockedCount == micCount) return AllLocked;
  if (lockedCount == 0) return NoneLocked;
  return Mixed;
}

int MicrophoneTable::rowForUid(const std::optional<std::string>& wanted) const {
  for (int row = 0; row < micCount; ++row)
    if (isEqual(uid[static_cast<size_t>(row)], wanted)) return row;
  return -1;
}

int MicrophoneTable::rowForDevice(AudioObjectID device) const {
  for (int row = 0; row < micCount; ++row)
    if (deviceId[static_cast<size_t>(row)] == device) return row;
  return -1;
}

}  // namespace hushgate

#include "engine/unlisted_microphones.h"

#include "app/text_format.h"

namespace hushgate {

int UnlistedMicrophones::indexForUid(const std::optional<std::string>& wanted) const {
  for (std::size_t k = 0; k < devices.size(); ++k)
    if (isEqual(devices[k].uid, wanted)) return static_cast<int>(k);
  return -1;
}

int UnlistedMicrophones::indexForDevice(AudioObjectID device) const {
  for (std::size_t k = 0; k < devices.size(); ++k)
    if (devices[k].deviceId == device) return static_cast<int>(k);
  return -1;
}

int UnlistedMicrophones::lockedCount() const {
  int count = 0;
  for (const UnlistedMicrophone& device : devices) count += device.locked ? 1 : 0;
  return count;
}

LockSummary lockAllState(const MicrophoneTable& table, const UnlistedMicrophones& unlisted) {
  const LockSummary rows = table.lockAllState();
  if (unlisted.devices.empty() || rows == Mixed) return rows;
  const int locked = unlisted.lockedCount();
  const auto total = static_cast<int>(unlisted.devices.size());
  if (rows == AllLocked && locked == total) return AllLocked;
  if (rows == NoneLocked && locked == 0) return NoneLocked;
  return Mixed;
}

}  // namespace hushgate

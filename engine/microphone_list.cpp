/*
 * Answers lookups and lock counts by scanning the vector from the front. The index searches do the
 * work: the pointer forms turn their -1 into null, and isLocked builds on forDevice, so an unknown
 * device counts as not locked.
 */
#include "engine/microphone_list.h"

#include "app/name_shortening.h"
#include "text/text_format.h"

namespace hushgate {

LockSummary MicrophoneList::lockAllState() const {
  if (microphones_.empty()) return Mixed;
  std::size_t lockedCount = 0;
  for (const Microphone& microphone : microphones_) lockedCount += microphone.locked ? 1 : 0;
  // An empty list would pass this test as 0 == 0, hence the early return above. With two of three
  // locked, neither test holds and the result is Mixed.
  if (lockedCount == microphones_.size()) return AllLocked;
  if (lockedCount == 0) return NoneLocked;
  return Mixed;
}

int MicrophoneList::indexForUid(const std::optional<std::string>& wanted) const {
  for (std::size_t i = 0; i < microphones_.size(); ++i)
    if (isEqual(microphones_[i].uid, wanted)) return static_cast<int>(i);
  return -1;
}

int MicrophoneList::indexForDevice(AudioObjectID device) const {
  for (std::size_t i = 0; i < microphones_.size(); ++i)
    if (microphones_[i].deviceId == device) return static_cast<int>(i);
  return -1;
}

const Microphone* MicrophoneList::forDevice(AudioObjectID device) const {
  const int index = indexForDevice(device);
  // The pointer leads into the vector, so it is good only until the list is assigned over or
  // destroyed.
  return index < 0 ? nullptr : &microphones_[static_cast<std::size_t>(index)];
}

const Microphone* MicrophoneList::forUid(const std::optional<std::string>& uid) const {
  const int index = indexForUid(uid);
  return index < 0 ? nullptr : &microphones_[static_cast<std::size_t>(index)];
}

bool MicrophoneList::isLocked(AudioObjectID device) const {
  const Microphone* microphone = forDevice(device);
  return microphone != nullptr && microphone->locked;
}

std::string MicrophoneList::shownName(std::string_view name) const {
  std::vector<std::string_view> names;
  names.reserve(microphones_.size());
  for (const Microphone& microphone : microphones_) names.emplace_back(microphone.name);
  return shortenedName(name, names);
}

}  // namespace hushgate

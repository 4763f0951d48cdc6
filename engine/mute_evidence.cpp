#include "engine/mute_evidence.h"

namespace hushgate {

void MuteEvidence::wrote(OSStatus status) {
  if (status == kAudioNoError) accepted_ = true;
}

void MuteEvidence::read(int32_t mute) {
  if (mute >= 0 && static_cast<uint32_t>(mute) == wanted_) reported_ = true;
}

void MuteEvidence::changed(int32_t muteAfter) {
  // A device that reports a value that is neither state has shown nothing.
  if (accepted_ && (muteAfter == 0 || muteAfter == 1)) reported_ = true;
}

MuteEvidence::Verdict MuteEvidence::verdict() const {
  // A device that took no write cannot be held, whatever it reads.
  if (!accepted_) return Verdict::NoSwitch;
  if (reported_) return Verdict::Works;
  return Verdict::Open;
}

}  // namespace hushgate

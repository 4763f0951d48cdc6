#pragma once

#include <cstdint>

#include "platform/audio_hardware.h"

namespace hushgate {

// What a device has shown of its mute switch since the program began writing
// one value to it: the one rule by which the program tells a switch that works
// from one that does not.
//
// The switch works when the device reports the value written: a read of it at
// any point, or a change event after an accepted write (read as 0 or 1). Another
// client writing at the same moment is contention, not absence; it shows as
// exactly that, a change back or a read of the value now and then. The device
// has no switch when the server refuses every write, or the mute cannot be read
// at all, or a write is accepted and the device never reports the value, not even
// in a change event. The last can only be told once the change events the writes
// brought have come in, so until then the verdict is open.
class MuteEvidence {
 public:
  enum class Verdict { Works, NoSwitch, Open };

  explicit MuteEvidence(uint32_t wanted) : wanted_(wanted) {}

  uint32_t wanted() const { return wanted_; }
  void wrote(OSStatus status);
  // A read of the mute; -1 for a read that failed.
  void read(int32_t mute);
  // A change event of the device came in, and the mute read after it.
  void changed(int32_t muteAfter);
  Verdict verdict() const;

 private:
  uint32_t wanted_;
  bool accepted_ = false;
  bool reported_ = false;
};

}  // namespace hushgate

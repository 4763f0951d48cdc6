#pragma once

#include <map>
#include <string>

#include "alerts/clock.h"
#include "engine/microphone_list.h"

namespace hushgate {

// The microphones as the engine holds them, for what reports on them without
// changing them: every microphone, who uses each, the summary and the clock of
// the last walk. Read on the main thread only.
class MicrophoneView {
 public:
  virtual ~MicrophoneView() = default;
  // Every microphone, in the order of the system's device list; the menu's rows
  // show the first of them.
  virtual const MicrophoneList& microphones() const = 0;
  virtual LockSummary lockSummary() const = 0;
  virtual const Clock& clock() const = 0;
  // The screen is covered and autolock holds every microphone locked for it.
  virtual bool autolockHoldsMicrophones() const = 0;
  // The percentage held for each listed microphone whose level is held, by UID,
  // and whether levels are held at all.
  virtual std::map<std::string, int> heldLevels() const = 0;
  virtual bool levelsHeld() const = 0;
  // A push-to-talk hold has this locked microphone open now.
  virtual bool openForPushToTalkHold(AudioObjectID device) const = 0;
};

}  // namespace hushgate

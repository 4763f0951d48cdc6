#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"

namespace hushgate {

// Denials of one microphone on their way out: at most one signal per interval,
// carrying every re-mute since the last.
struct DenialSignalState {
  double lastSent = -std::numeric_limits<double>::infinity();
  uint32_t pending = 0;
  bool scheduled = false;
};

// A signal waiting for the end of the current turn, so that it leaves after the
// state it belongs to.
struct PendingAccessSignal {
  std::string uid;
  bool inUse = false;
  std::vector<DeviceUser> users;
};

// What the control interface keeps beyond the microphone table: who uses each
// microphone, the denials in flight, and what it last showed.
struct ControlModel {
  bool started = false;
  std::string version;
  // Microphones in use, by UID, with their users as last reported.
  std::map<std::string, std::vector<DeviceUser>> users;
  std::map<std::string, DenialSignalState> denials;
  std::vector<PendingAccessSignal> pendingAccess;
  bool flushQueued = false;
  // The use lines the status item's tool tip shows now; none at start.
  std::vector<std::string> toolTipLines;
};

}  // namespace hushgate

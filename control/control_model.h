#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/control_service.h"
#include "platform/control_types.h"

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

// An outside lock request waiting for its turn: one microphone's, or, without
// a UID, lock all's or unlock all's.
struct PendingLockRequest {
  std::optional<std::string> uid;
  bool lock = true;
  ControlCaller caller;
  ControlReply reply;
};

// What the control interface keeps beyond the engine's state: the denials in
// flight, the requests waiting, and what it last showed. Who uses which
// microphone is the engine's to know.
struct ControlModel {
  bool started = false;
  std::string version;
  std::map<std::string, DenialSignalState> denials;
  std::vector<PendingAccessSignal> pendingAccess;
  bool flushQueued = false;
  // Requests that came while a turn to serve them was already queued; a burst
  // of them is served as its outcome, at most one lock all among them.
  std::vector<PendingLockRequest> pendingRequests;
  bool requestTurnQueued = false;
  // The use lines the status item's tool tip shows now; none at start.
  std::vector<std::string> toolTipLines;
};

}  // namespace hushgate

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/microphone_list.h"

namespace hushgate {

// What the screen-lock automation remembers while the screen is covered.
struct Autolock {
  bool screenLocked = false;
  bool screensaverRunning = false;
  bool screenWasCovered = false;
  int32_t autolockSavedSummary = Mixed;
  // The microphones unlocked when the screen was covered, put back by UID.
  std::vector<std::optional<std::string>> autolockUnlockedUids;
};

}  // namespace hushgate

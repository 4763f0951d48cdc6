#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/microphone_table.h"

namespace hushgate {

// What the screen-lock automation remembers while the screen is covered.
struct Autolock {
  bool screenLocked = false;
  bool screensaverRunning = false;
  bool screenWasCovered = false;
  int32_t autolockSavedSummary = Mixed;
  std::array<std::optional<std::string>, MicrophoneCapacity> autolockUnlockedUids{};
  int32_t autolockUnlockedCount = 0;
  // The same for the microphones past the rows, which are put back as rows are.
  std::vector<std::optional<std::string>> autolockUnlockedUnlistedUids;
};

}  // namespace hushgate

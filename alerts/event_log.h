#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/image.h"

namespace hushgate {

constexpr int LogCapacity = 10;
constexpr int logRowTagBase = 1234;

// The ten latest events, slot 0 the newest.
struct EventLog {
  std::array<std::string, LogCapacity> logTexts{};
  std::array<const Image*, LogCapacity> logImages{};
  std::optional<std::string> lastLogDay;
  // Until the stored log is loaded nothing is saved, so an event announced
  // early in start-up cannot write empty slots over the stored log.
  bool loaded = false;
};

}  // namespace hushgate

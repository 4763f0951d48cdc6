#pragma once

#include <optional>
#include <string>

#include "platform/control_types.h"

namespace hushgate {

// What the control interface may ask of the held levels: the user's own level
// for one microphone, as `hushgatectl hold` gives it.
class LevelRequests {
 public:
  virtual ~LevelRequests() = default;
  // Sets the microphone's level to `percent` and holds it; none releases it.
  virtual ControlAnswer requestHeldLevel(const std::string& uid, std::optional<int> percent) = 0;
};

}  // namespace hushgate

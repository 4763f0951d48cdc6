#pragma once

#include <string>

namespace hushgate {

class LoginItems {
 public:
  virtual ~LoginItems() = default;
  // Starts (or stops starting) the program at login; false on failure.
  virtual bool setLoginItemEnabled(const std::string& identifier, bool enabled) = 0;
};

}  // namespace hushgate

#pragma once

#include <optional>
#include <string>

#include "platform/image.h"

namespace hushgate {

// The application's own bundle: its information values and resources.
class Bundle {
 public:
  virtual ~Bundle() = default;
  virtual std::optional<std::string> infoValue(const std::string& key) const = 0;
  // The resource's text as UTF-8; none when it is missing or not valid UTF-8.
  virtual std::optional<std::string> resourceText(const std::string& name, const std::string& extension) const = 0;
  // Loaded once per name and kept for the life of the process.
  virtual Image* imageNamed(const std::string& name) = 0;
};

}  // namespace hushgate

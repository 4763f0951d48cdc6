#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/sharing_service.h"

namespace hushgate::sim {

// What the program did with one sharing service it was handed.
struct SharingRecord {
  std::string serviceName;
  std::optional<std::string> subject;
  std::vector<std::string> recipients;
  std::vector<SharingItem> items;
  int performCount = 0;
  bool performed() const { return performCount > 0; }
};

}  // namespace hushgate::sim

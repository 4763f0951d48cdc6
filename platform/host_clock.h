#pragma once

#include <cstdint>

namespace hushgate {

struct TimebaseInfo {
  uint32_t numer = 1;
  uint32_t denom = 1;
};

// The host's monotonic time base: ticks since boot and the tick length as a ratio
// of nanoseconds.
class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual TimebaseInfo timebaseInfo() const = 0;
  virtual uint64_t absoluteTime() const = 0;
};

}  // namespace hushgate

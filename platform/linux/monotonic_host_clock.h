#pragma once

#include "platform/host_clock.h"

namespace hushgate {

// Ticks are nanoseconds of CLOCK_MONOTONIC, which keeps counting however the
// wall clock is set.
class MonotonicHostClock : public HostClock {
 public:
  TimebaseInfo timebaseInfo() const override;
  uint64_t absoluteTime() const override;
};

}  // namespace hushgate

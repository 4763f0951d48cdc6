#include "platform/linux/monotonic_host_clock.h"

#include <time.h>

namespace hushgate {

TimebaseInfo MonotonicHostClock::timebaseInfo() const { return TimebaseInfo{1, 1}; }

uint64_t MonotonicHostClock::absoluteTime() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace hushgate

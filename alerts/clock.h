#pragma once

#include "platform/host_clock.h"

namespace hushgate {

// The per-microphone throttle of the denial alert, and the length of the blink after it.
constexpr double BlinkWindow = 3.0;

// Seconds of host uptime, sampled into `clockNow` so every decision of one pass
// over the rows sees the same instant.
struct Clock {
  double clockNow = 0.0;
  double secondsPerTick = -1.0;
};

// Computes the tick length once, then converts the host's absolute time.
double uptimeSeconds(const HostClock& hostClock, Clock& clock);

}  // namespace hushgate

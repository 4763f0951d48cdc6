#include "platform/sim/sim_host_clock.h"

#include <cmath>

namespace hushgate::sim {

TimebaseInfo SimHostClock::timebaseInfo() const {
  ++timebaseInfoCalls_;
  record_.append("hostClock.timebaseInfo");
  return kTimebase;
}

uint64_t SimHostClock::absoluteTime() const {
  ++absoluteTimeCalls_;
  record_.append("hostClock.absoluteTime");
  return ticksForUptime(clock_.now());
}

uint64_t SimHostClock::ticksForUptime(double seconds) {
  double ticks = seconds * 1e9 * kTimebase.denom / kTimebase.numer;
  return static_cast<uint64_t>(std::llround(ticks));
}

}  // namespace hushgate::sim

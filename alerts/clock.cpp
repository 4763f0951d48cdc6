#include "alerts/clock.h"

#include "app/app_delegate.h"

namespace hushgate {

double uptimeSeconds(const HostClock& hostClock, Clock& clock) {
  if (clock.secondsPerTick < 0) {
    const TimebaseInfo info = hostClock.timebaseInfo();
    clock.secondsPerTick = static_cast<double>(info.numer) / static_cast<double>(info.denom) * 1e-9;
  }
  return static_cast<double>(hostClock.absoluteTime()) * clock.secondsPerTick;
}

void AppDelegate::setTime() { clock_.clockNow = uptimeSeconds(platform_.hostClock, clock_); }

}  // namespace hushgate

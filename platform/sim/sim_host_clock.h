#pragma once

#include <cstdint>

#include "platform/host_clock.h"
#include "platform/sim/call_record.h"
#include "platform/sim/manual_clock.h"

namespace hushgate::sim {

// Host ticks of 125/3 ns, a ratio other than 1/1 as on real ARM hosts, so a
// conversion that ignores the time base shows up.
class SimHostClock : public HostClock {
 public:
  static constexpr TimebaseInfo kTimebase{125, 3};

  SimHostClock(const ManualClock& clock, CallRecord& record) : clock_(clock), record_(record) {}

  TimebaseInfo timebaseInfo() const override;
  uint64_t absoluteTime() const override;

  int timebaseInfoCalls() const { return timebaseInfoCalls_; }
  int absoluteTimeCalls() const { return absoluteTimeCalls_; }
  // The ticks that stand for an uptime, as absoluteTime() reports it.
  static uint64_t ticksForUptime(double seconds);

 private:
  const ManualClock& clock_;
  CallRecord& record_;
  mutable int timebaseInfoCalls_ = 0;
  mutable int absoluteTimeCalls_ = 0;
};

}  // namespace hushgate::sim

#pragma once

#include <ctime>

namespace hushgate::sim {

// The simulation's only time: host uptime in seconds, moved by the test (and by
// the run loop's sleeps and delayed performs), never by the wall clock. A local
// calendar date runs along with it, so a test can stand just before midnight and
// cross it. The local date has no time zone: it is what the user's clock shows.
// Main thread only.
class ManualClock {
 public:
  static constexpr double kDefaultUptime = 5000.0;

  ManualClock();

  double now() const { return now_; }
  // Moves time forward; a negative step is a test's mistake and throws.
  void advance(double seconds);
  // Moves time forward to `uptime`; throws when that lies in the past.
  void advanceTo(double uptime);

  // The local date and time at now(); tm_wday and tm_yday are filled in.
  std::tm localTime() const;
  // Sets the local date and time shown at now(); later advances move it on.
  void setLocalTime(const std::tm& local);
  void setLocalTime(int year, int month, int day, int hour, int minute, int second);

 private:
  double now_ = kDefaultUptime;
  // Local seconds since 1970 (as if the zone were UTC) at uptime `anchorUptime_`.
  double anchorLocalSeconds_ = 0;
  double anchorUptime_ = kDefaultUptime;
};

}  // namespace hushgate::sim

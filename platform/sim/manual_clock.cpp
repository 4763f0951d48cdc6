#include "platform/sim/manual_clock.h"

#include <cmath>
#include <stdexcept>

namespace hushgate::sim {

ManualClock::ManualClock() { setLocalTime(2026, 12, 18, 10, 0, 0); }

void ManualClock::advance(double seconds) {
  if (!(seconds >= 0)) throw std::invalid_argument("ManualClock: time cannot go backwards");
  now_ += seconds;
}

void ManualClock::advanceTo(double uptime) {
  if (!(uptime >= now_)) throw std::invalid_argument("ManualClock: time cannot go backwards");
  now_ = uptime;
}

std::tm ManualClock::localTime() const {
  double local = anchorLocalSeconds_ + (now_ - anchorUptime_);
  auto seconds = static_cast<std::time_t>(std::floor(local));
  std::tm result{};
  gmtime_r(&seconds, &result);
  return result;
}

void ManualClock::setLocalTime(const std::tm& local) {
  std::tm copy = local;
  copy.tm_isdst = 0;
  anchorLocalSeconds_ = static_cast<double>(timegm(&copy));
  anchorUptime_ = now_;
}

void ManualClock::setLocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  setLocalTime(local);
}

}  // namespace hushgate::sim

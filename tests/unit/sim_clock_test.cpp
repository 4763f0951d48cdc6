#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_platform.h"

namespace hushgate::sim {
namespace {

TEST(SimClockTest, HostTicksConvertBackToUptimeThroughTheTimebase) {
  SimPlatform sim;
  HostClock& host = sim.platform().hostClock;
  TimebaseInfo base = host.timebaseInfo();
  double seconds = static_cast<double>(host.absoluteTime()) * base.numer / base.denom * 1e-9;
  EXPECT_NEAR(seconds, 5000.0, 1e-6);
  sim.clock().advance(0.25);
  seconds = static_cast<double>(host.absoluteTime()) * base.numer / base.denom * 1e-9;
  EXPECT_NEAR(seconds, 5000.25, 1e-6);
  EXPECT_EQ(sim.hostClock().timebaseInfoCalls(), 1);
}

TEST(SimClockTest, LocalDateFollowsTheClockAcrossMidnight) {
  struct Case {
    DateFormatterStyle date, time;
    std::string before, after;
  };
  const Case cases[] = {
      {DateFormatterStyle::Short, DateFormatterStyle::Medium, "12/18/26, 11:59:59 PM", "12/19/26, 12:00:01 AM"},
      {DateFormatterStyle::Short, DateFormatterStyle::None, "12/18/26", "12/19/26"},
      {DateFormatterStyle::Medium, DateFormatterStyle::None, "Dec 18, 2026", "Dec 19, 2026"},
      {DateFormatterStyle::None, DateFormatterStyle::Short, "11:59 PM", "12:00 AM"},
      {DateFormatterStyle::Full, DateFormatterStyle::None, "Friday, December 18, 2026", "Saturday, December 19, 2026"},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    auto formatter = sim.platform().dateFormatters.makeDateFormatter();
    formatter->setDateStyle(c.date);
    formatter->setTimeStyle(c.time);
    sim.clock().setLocalTime(2026, 12, 18, 23, 59, 59);
    EXPECT_EQ(formatter->stringFromCurrentDate(), c.before);
    sim.runLoop().advanceBy(2.0);
    EXPECT_EQ(formatter->stringFromCurrentDate(), c.after);
  }
}

TEST(SimClockTest, DefaultDateIsTheMorningOfTheEighteenth) {
  SimPlatform sim;
  auto formatter = sim.platform().dateFormatters.makeDateFormatter();
  formatter->setDateStyle(DateFormatterStyle::Short);
  formatter->setTimeStyle(DateFormatterStyle::Medium);
  EXPECT_EQ(formatter->stringFromCurrentDate(), "12/18/26, 10:00:00 AM");
}

}  // namespace
}  // namespace hushgate::sim

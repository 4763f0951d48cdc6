#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"

namespace hushgate::sim {
namespace {

TEST(SimRunLoopTest, AdvanceFiresDueRequestsInDueOrderAtTheirTimes) {
  SimPlatform sim;
  SimRunLoop& loop = sim.runLoop();
  const double start = sim.clock().now();
  int targetA = 0, targetB = 0;
  std::vector<std::pair<std::string, double>> fired;
  auto note = [&](std::string name) { return [&, name] { fired.emplace_back(name, sim.clock().now() - start); }; };

  loop.performAfterDelay(&targetA, 0.5, {kRunLoopCommonModes}, note("a 0.5"));
  loop.performAfterDelay(&targetB, 0.25, {kDefaultRunLoopMode}, note("b 0.25"));
  loop.performAfterDelay(&targetA, 2.0, {kRunLoopCommonModes}, note("a 2.0"));
  loop.performAfterDelay(&targetB, 0.5, {kDefaultRunLoopMode}, note("b 0.5"));

  auto pending = loop.pendingDelayed();
  ASSERT_EQ(pending.size(), 4u);
  EXPECT_EQ(pending[0].target, &targetB);
  EXPECT_DOUBLE_EQ(pending[0].delay, 0.25);
  EXPECT_EQ(pending[0].modes, std::vector<std::string>{kDefaultRunLoopMode});

  EXPECT_EQ(loop.advanceBy(1.0), 3);
  std::vector<std::pair<std::string, double>> expected{{"b 0.25", 0.25}, {"a 0.5", 0.5}, {"b 0.5", 0.5}};
  EXPECT_EQ(fired, expected);
  EXPECT_DOUBLE_EQ(sim.clock().now(), start + 1.0);
  EXPECT_EQ(loop.pendingDelayed().size(), 1u);
}

TEST(SimRunLoopTest, CancelDropsOnlyThatTargetsRequests) {
  SimPlatform sim;
  SimRunLoop& loop = sim.runLoop();
  int tick = 0, other = 0;
  int ticks = 0, others = 0;
  loop.performAfterDelay(&tick, 0.5, {}, [&] { ++ticks; });
  loop.performAfterDelay(&tick, 0.7, {}, [&] { ++ticks; });
  loop.performAfterDelay(&other, 0.6, {}, [&] { ++others; });
  loop.cancelPerforms(&tick);
  loop.advanceBy(5.0);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(others, 1);
}

TEST(SimRunLoopTest, SelfReschedulingRequestFiresOnceForEachPeriod) {
  SimPlatform sim;
  SimRunLoop& loop = sim.runLoop();
  int target = 0;
  std::vector<double> times;
  std::function<void()> tick = [&] {
    times.push_back(sim.clock().now());
    loop.performAfterDelay(&target, 0.5, {kRunLoopCommonModes, kDefaultRunLoopMode}, tick);
  };
  const double start = sim.clock().now();
  loop.performAfterDelay(&target, 0.5, {}, tick);
  EXPECT_EQ(loop.advanceBy(2.0), 4);
  EXPECT_EQ(times, (std::vector<double>{start + 0.5, start + 1.0, start + 1.5, start + 2.0}));
}

TEST(SimRunLoopTest, SleepMovesTheClockAndRunsNothing) {
  SimPlatform sim;
  SimRunLoop& loop = sim.runLoop();
  int target = 0;
  bool delayedRan = false, queuedRan = false;
  loop.performAfterDelay(&target, 0.05, {}, [&] { delayedRan = true; });
  loop.performOnMainThread([&] { queuedRan = true; });
  const double start = sim.clock().now();
  loop.sleepForTimeInterval(0.1);
  loop.sleepForTimeInterval(0.1);
  EXPECT_DOUBLE_EQ(sim.clock().now(), start + 0.2);
  EXPECT_EQ(loop.sleeps(), (std::vector<double>{0.1, 0.1}));
  EXPECT_FALSE(delayedRan);
  EXPECT_FALSE(queuedRan);
  loop.advanceBy(0);
  EXPECT_TRUE(delayedRan);
  EXPECT_TRUE(queuedRan);
}

TEST(SimRunLoopTest, NothingRunsAfterTheApplicationTerminates) {
  SimPlatform sim;
  SimRunLoop& loop = sim.runLoop();
  int target = 0;
  bool ran = false;
  loop.performOnMainThread([&] { sim.platform().application.terminate(); });
  loop.performOnMainThread([&] { ran = true; });
  loop.performAfterDelay(&target, 0.5, {}, [&] { ran = true; });
  loop.advanceBy(1.0);
  EXPECT_TRUE(sim.application().terminated());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace hushgate::sim

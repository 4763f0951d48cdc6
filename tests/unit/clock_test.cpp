#include "alerts/clock.h"

#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

TEST(UptimeClock, TickLengthIsReadOnceAndUptimeConverted) {
  sim::CallRecord record;
  sim::ManualClock manual;
  sim::SimHostClock host(manual, record);
  Clock clock;
  ASSERT_LT(clock.secondsPerTick, 0.0);
  EXPECT_EQ(clock.clockNow, 0.0);

  for (double uptime : {5000.0, 5000.25, 86400.5, 1234567.125}) {
    SCOPED_TRACE(uptime);
    manual.advanceTo(uptime);
    EXPECT_NEAR(uptimeSeconds(host, clock), uptime, 1e-7);
    EXPECT_DOUBLE_EQ(clock.secondsPerTick, 125.0 / 3.0 * 1e-9);
  }
  EXPECT_EQ(host.timebaseInfoCalls(), 1);
  EXPECT_EQ(host.absoluteTimeCalls(), 4);
}

using UptimeClockRun = AppFixture;

TEST_F(UptimeClockRun, TheWholeRunReadsTheTimeBaseOnce) {
  const AudioObjectID mic = addMicrophone("mic-a", "Desk mic");
  start();
  sim.runLoop().advanceBy(5.0);
  sim.audio().setMute(mic, 0);
  settle();
  EXPECT_EQ(sim.hostClock().timebaseInfoCalls(), 1);
  EXPECT_GT(sim.hostClock().absoluteTimeCalls(), 5);
  EXPECT_NEAR(delegate->clock().clockNow, sim.clock().now(), 1e-7);
}

TEST_F(UptimeClockRun, ReadersBetweenTwoSamplesSeeTheSameInstant) {
  addMicrophone("mic-a", "Desk mic");
  addMicrophone("mic-b", "Headset");
  start();
  delegate->setTime();
  const double sampled = delegate->clock().clockNow;
  EXPECT_NEAR(sampled, sim.clock().now(), 1e-7);

  delegate->alertEventMic(0, true);
  sim.clock().advance(1.5);
  delegate->alertEventMic(1, true);
  EXPECT_EQ(delegate->microphones()[0].lastAlertTime, sampled);
  EXPECT_EQ(delegate->microphones()[1].lastAlertTime, sampled);
  EXPECT_EQ(delegate->clock().clockNow, sampled);

  delegate->setTime();
  EXPECT_NEAR(delegate->clock().clockNow, sampled + 1.5, 1e-7);
}

}  // namespace
}  // namespace hushgate::test

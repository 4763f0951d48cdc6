#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

using StartupSmoke = AppFixture;

TEST_F(StartupSmoke, TwoMicrophonesComeUpLockedAndQuitUnmutesThem) {
  const AudioObjectID a = addMicrophone("mic-a", "Desk mic");
  const AudioObjectID b = addMicrophone("mic-b", "Headset");
  start();
  EXPECT_EQ(static_cast<int>(delegate->microphones().size()), 2);
  EXPECT_EQ(sim.audio().device(a)->mute, 1u);
  EXPECT_EQ(sim.audio().device(b)->mute, 1u);
  EXPECT_EQ(notificationTitles().back(), "All microphones are locked");
  perform("stop");
  EXPECT_EQ(sim.audio().device(a)->mute, 0u);
  EXPECT_EQ(sim.audio().device(b)->mute, 0u);
  EXPECT_EQ(notificationTitles().back(), "All microphones are unlocked");
  EXPECT_TRUE(sim.application().terminated());
}

}  // namespace
}  // namespace hushgate::test

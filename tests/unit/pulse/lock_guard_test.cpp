// The lock guard's bookkeeping, with no server: which changes it answers with a
// mute, which of its mutes it reports, and when the program's unmute may go out.
// What the real servers do with its writes is in pulse_audio_hardware_test.
#include "platform/linux/pulse/lock_guard.h"

#include <gtest/gtest.h>

#include <iterator>

namespace hushgate::pulse {
namespace {

TEST(LockGuard, MutesOnAChangeOfALockedUidUntilTheProgramUnmutesIt) {
  LockGuard guard;
  EXPECT_FALSE(guard.mutesOnChange(4, "desk")) << "no rule, no mute";
  guard.setRule(LockRule{{"desk"}});
  EXPECT_TRUE(guard.mutesOnChange(4, "desk"));
  EXPECT_FALSE(guard.mutesOnChange(5, "usb"));

  guard.programWrites(4, false);
  EXPECT_FALSE(guard.mutesOnChange(4, "desk"));
  // The same UID at another index is another source, still the rule's.
  EXPECT_TRUE(guard.mutesOnChange(6, "desk"));
  guard.programWrites(4, true);
  EXPECT_TRUE(guard.mutesOnChange(4, "desk"));

  guard.programWrites(4, false);
  guard.removed(4);
  EXPECT_TRUE(guard.mutesOnChange(4, "desk")) << "a new source at a reused index";
  guard.programWrites(4, false);
  guard.reset();
  EXPECT_TRUE(guard.mutesOnChange(4, "desk")) << "a new server";
}

// Replies come in request order: fetch 1, mute 1, fetch 2, mute 2. Only a mute
// whose fetch read the source unmuted, and that the server accepted, is reported.
TEST(LockGuard, ReportsOnlyAMuteThatUndidAnUnmute) {
  struct Round {
    bool readMuted;
    bool accepted;
    bool reported;
  };
  const Round rounds[] = {{false, true, true}, {true, true, false}, {false, false, false}, {false, true, true}};
  LockGuard guard;
  guard.setRule(LockRule{{"desk"}});
  for (std::size_t i = 0; i < std::size(rounds); ++i) guard.muteSent(3);
  for (const Round& round : rounds) {
    EXPECT_TRUE(guard.muteInFlight(3));
    guard.readBeforeMute(3, round.readMuted);
    EXPECT_EQ(guard.muteAnswered(3, round.accepted), round.reported);
  }
  EXPECT_FALSE(guard.muteInFlight(3)) << "every mute answered: the program's unmute may go";
}

TEST(LockGuard, AChangeWhileAMuteIsOnItsWayWaitsForItsAnswer) {
  LockGuard guard;
  guard.setRule(LockRule{{"desk"}});
  guard.muteSent(3);
  guard.changedMeanwhile(3);
  guard.changedMeanwhile(3);
  guard.readBeforeMute(3, false);
  EXPECT_TRUE(guard.muteAnswered(3, true));
  EXPECT_TRUE(guard.takeChangedMeanwhile(3)) << "the changes are looked at once";
  EXPECT_FALSE(guard.takeChangedMeanwhile(3));
  guard.muteSent(4);
  guard.changedMeanwhile(4);
  guard.reset();
  EXPECT_FALSE(guard.takeChangedMeanwhile(4)) << "a new server";
}

TEST(LockGuard, ASourceThatWentTakesItsMutesInFlightWithIt) {
  LockGuard guard;
  guard.setRule(LockRule{{"desk"}});
  guard.muteSent(3);
  guard.readBeforeMute(3, false);
  guard.removed(3);
  EXPECT_FALSE(guard.muteInFlight(3));
  EXPECT_FALSE(guard.muteAnswered(3, true));
}

}  // namespace
}  // namespace hushgate::pulse

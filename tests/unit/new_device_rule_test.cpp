#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/app_fixture.h"

// The audio service is told ahead of time what a pass would decide for a device
// it has not seen, so a microphone that is going to be locked is muted the moment
// it appears, not when the program's thread gets to read it.

namespace hushgate::test {
namespace {

class NewDeviceRuleTest : public AppFixture {
 protected:
  AudioObjectID addRemembered(const std::string& uid, bool locked) {
    sim.defaults().presetDeviceUnlocked(uid, !locked);
    return addMicrophone(uid, uid);
  }
  uint32_t muteOf(AudioObjectID id) { return sim.audio().device(id)->mute; }
  // Plugged in beside a locked microphone, before any pass has seen it.
  AudioObjectID plugBesideALockedOne(const std::string& uid) {
    addRemembered("desk", true);
    start();
    const AudioObjectID id = addMicrophone(uid, uid);
    EXPECT_EQ(muteOf(id), 1u);
    return id;
  }
  bool lockedRow(const std::string& uid) const {
    const int row = delegate->microphones().indexForUid(uid);
    return row >= 0 && delegate->microphones()[static_cast<std::size_t>(row)].locked;
  }
};

struct RuleCase {
  const char* name;
  std::vector<bool> locked;                     // the microphones present, by their lock
  std::vector<std::string> rememberedUnlocked;  // devices not present
  NewDeviceRule expected;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RuleFollowsTheTable : public NewDeviceRuleTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleFollowsTheTable, TheServiceHoldsWhatAPassWouldDecide) {
  const RuleCase& c = GetParam();
  for (std::size_t i = 0; i < c.locked.size(); ++i) addRemembered("mic-" + std::to_string(i), c.locked[i]);
  for (const std::string& uid : c.rememberedUnlocked) sim.defaults().presetDeviceUnlocked(uid, true);
  sim.defaults().presetDeviceUnlocked("gone-locked", false);
  start();
  ASSERT_FALSE(sim.audio().newDeviceRules().empty());
  EXPECT_EQ(sim.audio().newDeviceRules().back(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuleFollowsTheTable,
    ::testing::Values(RuleCase{"AllLocked", {true, true}, {"away"}, {true, {}}},
                      RuleCase{"NoneLocked", {false, false}, {"away"}, {false, {}}},
                      RuleCase{"MixedLeavesTheRememberedOpen", {true, false}, {"away"}, {true, {"away", "mic-1"}}},
                      RuleCase{"EmptyTableLeavesTheRememberedOpen", {}, {"away"}, {true, {"away"}}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST_F(NewDeviceRuleTest, ARuleChangesWithEveryLockAndIsPublishedOncePerPass) {
  addRemembered("a", true);
  addRemembered("b", true);
  start();
  EXPECT_EQ(sim.audio().newDeviceRules(), (std::vector<NewDeviceRule>{{true, {}}}));

  perform("lockOff_01");
  EXPECT_EQ(sim.audio().newDeviceRules().back(), (NewDeviceRule{true, {"b"}}));
  perform("lockOffAll");
  EXPECT_EQ(sim.audio().newDeviceRules().back(), (NewDeviceRule{false, {}}));
  const std::size_t published = sim.audio().newDeviceRules().size();
  // A pass that changes nothing hands over nothing.
  addMicrophone("c", "c");
  settle();
  EXPECT_EQ(sim.audio().newDeviceRules().size(), published);
}

TEST_F(NewDeviceRuleTest, ANewMicrophoneIsMutedBeforeThePassReadsIt) {
  addRemembered("desk", true);
  addRemembered("usb", false);
  sim.defaults().presetDeviceUnlocked("headset", true);
  start();

  // Mixed: a microphone never seen comes up locked, one remembered unlocked does not.
  const AudioObjectID fresh = addMicrophone("fresh", "Fresh");
  const AudioObjectID headset = addMicrophone("headset", "Headset");
  EXPECT_EQ(muteOf(fresh), 1u);
  EXPECT_EQ(muteOf(headset), 0u);

  settle();
  EXPECT_TRUE(lockedRow("fresh"));
  EXPECT_FALSE(lockedRow("headset"));
  EXPECT_EQ(muteOf(headset), 0u);
  // The pass wrote the lock itself: from here on the mute is the program's.
  EXPECT_TRUE(sim.audio().heldByRule().empty());
  sim.audio().setMute(fresh, 0);
  settle();
  EXPECT_EQ(muteOf(fresh), 1u);
}

TEST_F(NewDeviceRuleTest, AMicrophoneMutedUnderAnOldRuleGetsItsMuteBack) {
  const AudioObjectID early = plugBesideALockedOne("early");

  // Unlock All comes before the pass that finds the new microphone: the pass
  // leaves an unlocked microphone's mute alone, so it must not be left muted.
  perform("lockOffAll");
  EXPECT_FALSE(lockedRow("early"));
  EXPECT_GE(delegate->microphones().indexForUid("early"), 0);
  EXPECT_EQ(muteOf(early), 0u);
  EXPECT_TRUE(sim.audio().heldByRule().empty());
}

TEST_F(NewDeviceRuleTest, QuitGivesBackWhatTheRuleMuted) {
  const AudioObjectID late = plugBesideALockedOne("late");
  perform("stop");
  EXPECT_EQ(muteOf(late), 0u);
  EXPECT_EQ(sim.audio().newDeviceRules().back(), NewDeviceRule{});
}

TEST_F(NewDeviceRuleTest, ANewServerHasItsLockedMicrophonesMutedAtOnce) {
  addRemembered("desk", true);
  addRemembered("usb", false);
  start();
  const AudioObjectID deskBefore =
      delegate->microphones()[static_cast<std::size_t>(delegate->microphones().indexForUid("desk"))].deviceId;
  // A restarted server gives every device back unmuted, under new ids.
  sim.audio().setMute(deskBefore, 0);
  const std::vector<AudioObjectID> ids = sim.audio().renumberDevices();
  EXPECT_EQ(muteOf(ids[0]), 1u);
  EXPECT_EQ(muteOf(ids[1]), 0u);
  settle();
  EXPECT_TRUE(lockedRow("desk"));
  EXPECT_FALSE(lockedRow("usb"));
}

}  // namespace
}  // namespace hushgate::test

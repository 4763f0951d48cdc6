#include <set>
#include <string>
#include <vector>

#include "engine/audio_device.h"
#include "tests/unit/app_fixture.h"

// The audio service is handed the locked microphones' UIDs, so another client's
// unmute is undone on the service's thread, not when the program's thread gets
// to it; the program still tells the user of every such denial.

namespace hushgate::test {
namespace {

class LockRuleTest : public AppFixture {
 protected:
  std::vector<AudioObjectID> startWith(const std::vector<bool>& locked) {
    const std::vector<AudioObjectID> ids = addNumberedMicrophones(locked);
    sim.defaults().preset("Sound", DefaultsValue{true});
    start();
    return ids;
  }
  LockRule lastRule() { return sim.audio().lockRules().back(); }
};

TEST_F(LockRuleTest, TheServiceHoldsTheLockedUidsAfterEveryChangeAndNoneAtQuit) {
  startWith({true, false, true});
  ASSERT_FALSE(sim.audio().lockRules().empty());
  EXPECT_EQ(lastRule(), (LockRule{{"mic-0", "mic-2"}}));

  perform("lockOff_00");
  EXPECT_EQ(lastRule(), (LockRule{{"mic-2"}}));
  perform("lockOnAll");
  EXPECT_EQ(lastRule(), (LockRule{{"mic-0", "mic-1", "mic-2"}}));
  // A pass that changes no lock hands over nothing.
  const std::size_t published = sim.audio().lockRules().size();
  sim.audio().markChanged(delegate->microphones()[0].deviceId);
  settle();
  EXPECT_EQ(sim.audio().lockRules().size(), published);

  perform("stop");
  EXPECT_EQ(lastRule(), LockRule{});
  for (AudioObjectID id : sim.audio().deviceIds()) EXPECT_EQ(sim.audio().device(id)->mute, 0u);
}

TEST_F(LockRuleTest, MicrophonesPastTheRowsAreInTheRule) {
  startWith(std::vector<bool>(31, true));
  ASSERT_EQ((delegate->microphones().size() - MicrophoneCapacity), 1u);
  EXPECT_TRUE(lastRule().uids.contains("mic-30"));
  EXPECT_EQ(lastRule().uids.size(), 31u);
}

// The service mutes again before the program reads anything; the program's walk
// reads the device muted and still counts the unmute as a denial, once.
TEST_F(LockRuleTest, AnUnmuteTheServiceUndidIsADenialAnnouncedOnce) {
  const std::vector<AudioObjectID> ids = startWith(std::vector<bool>(31, true));
  const AudioObjectID row = ids[0];
  const AudioObjectID pastTheRows = ids[30];
  markAnnouncements();
  const int rowWrites = sim.audio().muteWrites(row);
  const int pastWrites = sim.audio().muteWrites(pastTheRows);

  sim.audio().setMute(row, 0);
  sim.audio().setMute(pastTheRows, 0);
  settle();

  EXPECT_EQ(sim.audio().mutesRestored(row), 1);
  EXPECT_EQ(sim.audio().mutesRestored(pastTheRows), 1);
  EXPECT_EQ(sim.audio().muteWrites(row), rowWrites) << "the service's mute needs no second one";
  EXPECT_EQ(sim.audio().muteWrites(pastTheRows), pastWrites);
  EXPECT_EQ(sim.audio().device(row)->mute, 1u);
  EXPECT_EQ(notificationTitlesSinceMark(),
            (std::vector<std::string>{"'Mic 0' was denied access.", "'Mic 30' was denied access."}));
  EXPECT_EQ(logTextsSinceMark(),
            (std::vector<std::string>{"'Mic 0' was denied access.", "'Mic 30' was denied access."}));
  EXPECT_EQ(delegate->microphones()[MicrophoneCapacity].deniedCount, 1);
}

// A storm of unmutes, each undone by the service, is one walk of the program's
// thread and one alert, however many reports it brought.
TEST_F(LockRuleTest, ReportsThatComeWhileAWalkIsQueuedJoinIt) {
  const std::vector<AudioObjectID> ids = startWith({true, true});
  markAnnouncements();
  const std::size_t queuedBefore = sim.runLoop().pendingMainCount();
  for (int i = 0; i < 50; ++i) {
    sim.audio().setMute(ids[0], 0);
    sim.audio().setMute(ids[1], 0);
  }
  sim.audio().waitForListenersIdle();
  EXPECT_EQ(sim.runLoop().pendingMainCount(), queuedBefore + 1);
  settle();
  EXPECT_EQ(sim.audio().mutesRestored(ids[0]), 50);
  EXPECT_EQ(notificationTitlesSinceMark(),
            (std::vector<std::string>{"'Mic 0' was denied access.", "'Mic 1' was denied access."}));
}

// A sustained storm, one unmute every 5 ms for a second: the service holds the
// lock at each, and the program walks at most once per interval after a denial,
// each walk counting every unmute since the last, and alerts once.
TEST_F(LockRuleTest, AStormIsWalkedOncePerIntervalAndEveryUnmuteCounted) {
  const std::vector<AudioObjectID> ids = startWith({true, true});
  markAnnouncements();
  const auto reads = [&] {
    int count = 0;
    for (const sim::SimAudioHardware::Call& call : sim.audio().calls())
      count += call.kind == sim::SimAudioHardware::CallKind::Get && call.address == kMuteAddress ? 1 : 0;
    return count;
  };
  const int readsBefore = reads();
  for (int i = 0; i < 200; ++i) {
    sim.audio().setMute(ids[0], 0);
    EXPECT_EQ(sim.audio().device(ids[0])->mute, 1u) << i;
    settle();
    sim.runLoop().advanceBy(0.005);
  }
  sim.runLoop().advanceBy(0.1);
  EXPECT_EQ(sim.audio().mutesRestored(ids[0]), 200);
  EXPECT_EQ(delegate->microphones()[0].deniedCount, 200);
  // Two locked microphones read per walk, about ten walks in the second.
  const int walks = (reads() - readsBefore) / 2;
  EXPECT_GE(walks, 9);
  EXPECT_LE(walks, 12);
  EXPECT_EQ(notificationTitlesSinceMark(), (std::vector<std::string>{"'Mic 0' was denied access."}));
}

// Where the service cannot mute again, the program's walk is the lock: an
// unmute right after a denial still waits no longer than the interval.
TEST_F(LockRuleTest, WhereTheServiceCannotMuteTheWalkAfterADenialComesWithinTheInterval) {
  const std::vector<AudioObjectID> ids = startWith({true});
  sim.audio().failServiceMutes(true);
  sim.audio().setMute(ids[0], 0);
  settle();
  ASSERT_EQ(sim.audio().device(ids[0])->mute, 1u);
  sim.audio().setMute(ids[0], 0);
  settle();
  sim.runLoop().advanceBy(0.1);
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 1u);
}

TEST_F(LockRuleTest, AnUnlockedMicrophoneIsNotMutedAgain) {
  const std::vector<AudioObjectID> ids = startWith({true, true});
  perform("lockOff_00");
  ASSERT_EQ(sim.audio().device(ids[0])->mute, 0u);
  markAnnouncements();
  sim.audio().setMute(ids[0], 1);
  sim.audio().setMute(ids[0], 0);
  settle();
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 0u);
  EXPECT_EQ(sim.audio().mutesRestored(ids[0]), 0);
  EXPECT_TRUE(notificationTitlesSinceMark().empty());
}

// Where the service's own mute does not take, the program's enforcement is the
// lock: it mutes again itself and announces the denial once.
TEST_F(LockRuleTest, TheProgramMutesAgainWhereTheServiceCouldNot) {
  const std::vector<AudioObjectID> ids = startWith({true});
  sim.audio().failServiceMutes(true);
  markAnnouncements();
  const int writes = sim.audio().muteWrites(ids[0]);
  sim.audio().setMute(ids[0], 0);
  settle();
  EXPECT_EQ(sim.audio().mutesRestored(ids[0]), 0);
  EXPECT_EQ(sim.audio().muteWrites(ids[0]), writes + 1);
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 1u);
  EXPECT_EQ(notificationTitlesSinceMark(), (std::vector<std::string>{"'Mic 0' was denied access."}));
}

// The simulated service itself: the program's own unmute takes a device out of
// the rule until the program mutes it again.
TEST_F(LockRuleTest, TheSimulatedServiceLeavesADeviceTheProgramUnmuted) {
  const AudioObjectID mic = addMicrophone("desk", "Desk");
  sim::SimAudioHardware& audio = sim.audio();
  audio.setLockRule(LockRule{{"desk"}});
  audio.setMute(mic, 1);
  audio.setMute(mic, 0);
  EXPECT_EQ(audio.device(mic)->mute, 1u);

  ASSERT_EQ(audio.setPropertyData(mic, kMuteAddress, uint32_t{0}), kAudioNoError);
  audio.setMute(mic, 1);
  audio.setMute(mic, 0);
  EXPECT_EQ(audio.device(mic)->mute, 0u);

  ASSERT_EQ(audio.setPropertyData(mic, kMuteAddress, uint32_t{1}), kAudioNoError);
  audio.setMute(mic, 0);
  EXPECT_EQ(audio.device(mic)->mute, 1u);
  EXPECT_EQ(audio.mutesRestored(mic), 2);
}

}  // namespace
}  // namespace hushgate::test

#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

class ScreenAutolock : public AppFixture {
 protected:
  // Input-only microphones "A", "B" ... with the given lock flags.
  std::vector<AudioObjectID> startWith(const std::vector<bool>& locked, bool autolock = true) {
    const std::vector<AudioObjectID> ids = addLetteredMicrophones(locked);
    sim.defaults().preset("AutoLock", DefaultsValue{autolock});
    start();
    return ids;
  }

  void post(const std::string& name) {
    sim.distributedCenter().post(name);
    settle();
  }

  std::vector<bool> lockedFlags() const {
    std::vector<bool> flags;
    // The rows' flags; the tests look past them one by one.
    for (int i = 0; i < delegate->items().microphoneRows; ++i)
      flags.push_back(delegate->microphones()[static_cast<std::size_t>(i)].locked);
    return flags;
  }

  std::vector<uint32_t> mutes(const std::vector<AudioObjectID>& ids) {
    std::vector<uint32_t> values;
    for (AudioObjectID id : ids) values.push_back(sim.audio().device(id)->mute);
    return values;
  }

  using Texts = std::vector<std::string>;
};

TEST_F(ScreenAutolock, LockingTheScreenLocksEverythingAndUnlockingRestoresIt) {
  const std::vector<AudioObjectID> ids = startWith({false, false, false});
  markAnnouncements();
  post(kScreenIsLockedNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(mutes(ids), (std::vector<uint32_t>{1, 1, 1}));
  EXPECT_EQ(logTextsSinceMark(), Texts{"All Microphones Locked"});

  markAnnouncements();
  post(kScreenIsUnlockedNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(mutes(ids), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(logTextsSinceMark(), Texts{"All Microphones Unlocked"});
  EXPECT_TRUE(notificationsSinceMark().empty());
}

// The saved state counts the microphones past the rows: a cover must not open
// one the user locked while every row was open.
TEST_F(ScreenAutolock, AMicrophonePastTheRowsLockedBeforeTheCoverStaysLocked) {
  std::vector<bool> locked(MicrophoneCapacity, false);
  locked.push_back(true);
  const std::vector<AudioObjectID> ids = startWith(locked);
  ASSERT_EQ((delegate->microphones().size() - MicrophoneCapacity), 1u);
  ASSERT_TRUE(delegate->microphones()[MicrophoneCapacity].locked);
  post(kScreenIsLockedNotification);
  post(kScreenIsUnlockedNotification);
  EXPECT_EQ(lockedFlags(), std::vector<bool>(MicrophoneCapacity, false));
  EXPECT_TRUE(delegate->microphones()[MicrophoneCapacity].locked);
  EXPECT_EQ(sim.audio().device(ids.back())->mute, 1u);
}

// One past the rows that was open before the cover is opened again after it,
// and logged as a row would be.
TEST_F(ScreenAutolock, AMicrophonePastTheRowsUnlockedBeforeTheCoverIsUnlockedAgain) {
  std::vector<bool> locked(MicrophoneCapacity, true);
  locked.push_back(false);
  const std::vector<AudioObjectID> ids = startWith(locked);
  ASSERT_EQ((delegate->microphones().size() - MicrophoneCapacity), 1u);
  post(kScreenIsLockedNotification);
  ASSERT_TRUE(delegate->microphones()[MicrophoneCapacity].locked);
  ASSERT_EQ(sim.audio().device(ids.back())->mute, 1u);
  markAnnouncements();
  post(kScreenIsUnlockedNotification);
  EXPECT_EQ(lockedFlags(), std::vector<bool>(MicrophoneCapacity, true));
  EXPECT_FALSE(delegate->microphones()[MicrophoneCapacity].locked);
  EXPECT_EQ(sim.audio().device(ids.back())->mute, 0u);
  const std::string name(1, static_cast<char>('A' + MicrophoneCapacity));
  EXPECT_EQ(logTextsSinceMark(), Texts{"'" + name + "' Unlocked"});
}

TEST_F(ScreenAutolock, TheScreensaverRestoresOnlyTheMicrophonesThatWereUnlocked) {
  const std::vector<AudioObjectID> ids = startWith({true, false});
  markAnnouncements();
  post(kScreensaverDidStartNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{true, true}));
  EXPECT_EQ(logTextsSinceMark(), Texts{"All Microphones Locked"});

  markAnnouncements();
  post(kScreensaverDidStopNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{true, false}));
  EXPECT_EQ(mutes(ids), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(logTextsSinceMark(), Texts{"'B' Unlocked"});
}

TEST_F(ScreenAutolock, WithEverythingLockedNothingHappens) {
  const std::vector<AudioObjectID> ids = startWith({true, true});
  markAnnouncements();
  const int writes = sim.audio().muteWrites(ids[0]) + sim.audio().muteWrites(ids[1]);
  post(kScreenIsLockedNotification);
  post(kScreenIsUnlockedNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{true, true}));
  EXPECT_EQ(sim.audio().muteWrites(ids[0]) + sim.audio().muteWrites(ids[1]), writes);
  EXPECT_TRUE(logSinceMark().empty());
  EXPECT_TRUE(notificationsSinceMark().empty());
}

// Sequences of screen notifications and menu choices, with both microphones
// unlocked at the start, and the lock flags and log entries after each step.
enum StepKind { Post, Choose };
struct Step {
  StepKind kind;
  std::string name;
  std::vector<bool> locked;
  std::vector<std::string> logged;
};
struct Sequence {
  const char* label;
  std::vector<Step> steps;
};
void PrintTo(const Sequence& sequence, std::ostream* os) { *os << sequence.label; }

class ScreenAutolockSteps : public ScreenAutolock, public ::testing::WithParamInterface<Sequence> {};

TEST_P(ScreenAutolockSteps, LocksAndLogsAsEachStepSays) {
  startWith({false, false});
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(step.name);
    markAnnouncements();
    if (step.kind == Post)
      post(step.name);
    else
      perform(step.name);
    EXPECT_EQ(lockedFlags(), step.locked);
    EXPECT_EQ(logTextsSinceMark(), step.logged);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ScreenAutolockSteps,
    ::testing::Values(Sequence{"EngagesAtTheFirstCoverAndReleasesWhenBothAreGone",
                               {
                                   {Post, kScreensaverDidStartNotification, {true, true}, {"All Microphones Locked"}},
                                   {Post, kScreenIsLockedNotification, {true, true}, {}},
                                   {Post, kScreensaverDidStopNotification, {true, true}, {}},
                                   {Post, kScreenIsUnlockedNotification, {false, false}, {"All Microphones Unlocked"}},
                               }},
                      // An earlier engage's summary must not be restored at the end of a
                      // cover that began with the setting off: the user locked since.
                      Sequence{"ACoverBegunWithTheSettingOffRestoresNothing",
                               {
                                   {Post, kScreenIsLockedNotification, {true, true}, {"All Microphones Locked"}},
                                   {Choose, "autolockOff", {true, true}, {}},
                                   {Post, kScreenIsUnlockedNotification, {true, true}, {}},
                                   {Choose, "lockOnAll", {true, true}, {}},
                                   {Post, kScreenIsLockedNotification, {true, true}, {}},
                                   {Choose, "autolockOn", {true, true}, {}},
                                   {Post, kScreenIsUnlockedNotification, {true, true}, {}},
                               }},
                      Sequence{"TurnedOffAndOnWhileEngagedStillRestores",
                               {
                                   {Post, kScreenIsLockedNotification, {true, true}, {"All Microphones Locked"}},
                                   {Choose, "autolockOff", {true, true}, {}},
                                   {Choose, "autolockOn", {true, true}, {}},
                                   {Post, kScreenIsUnlockedNotification, {false, false}, {"All Microphones Unlocked"}},
                               }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ScreenAutolock, AMicrophonePluggedInWhileCoveredKeepsWhatDiscoveryGaveIt) {
  startWith({true, false});
  post(kScreenIsLockedNotification);
  // The table is all locked now, so the newcomer comes up locked whatever its
  // memory says.
  sim.defaults().presetDeviceUnlocked("C", true);
  const AudioObjectID late = addMicrophone("C", "C");
  settle();
  ASSERT_EQ(static_cast<int>(delegate->microphones().size()), 3);
  EXPECT_TRUE(delegate->microphones()[2].locked);

  markAnnouncements();
  post(kScreenIsUnlockedNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(sim.audio().device(late)->mute, 1u);
  EXPECT_EQ(logTextsSinceMark(), Texts{"'B' Unlocked"});
}

TEST_F(ScreenAutolock, RememberedMicrophonesAreFoundByUidAndGoneOnesSkipped) {
  const std::vector<AudioObjectID> ids = startWith({false, true, false});
  post(kScreenIsLockedNotification);
  sim.audio().removeDevice(ids[0]);
  settle();
  ASSERT_EQ(delegate->microphones().indexForUid("C"), 1);
  markAnnouncements();
  post(kScreenIsUnlockedNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{true, false}));
  EXPECT_EQ(logTextsSinceMark(), Texts{"'C' Unlocked"});
}

TEST_F(ScreenAutolock, WithTheSettingOffTheScreenIsStillFollowed) {
  startWith({false, false}, false);
  markAnnouncements();
  post(kScreenIsLockedNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{false, false}));
  EXPECT_TRUE(delegate->autolock().screenWasCovered);

  // Turned on while covered: a further covering notification is no new cover,
  // and the uncovering one has nothing to restore.
  perform("autolockOn");
  post(kScreensaverDidStartNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{false, false}));
  post(kScreensaverDidStopNotification);
  post(kScreenIsUnlockedNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{false, false}));
  EXPECT_FALSE(delegate->autolock().screenWasCovered);
  EXPECT_TRUE(logSinceMark().empty());
}

TEST_F(ScreenAutolock, TurnedOffWhileEngagedRestoresNothingAndTheNextEngageStartsAfresh) {
  startWith({false, false});
  post(kScreenIsLockedNotification);
  perform("autolockOff");
  post(kScreenIsUnlockedNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{true, true}));

  // The summary saved at the first engage must not survive this one.
  perform("autolockOn");
  post(kScreenIsLockedNotification);
  post(kScreenIsUnlockedNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{true, true}));
}

TEST_F(ScreenAutolock, AReleaseWithoutItsOwnEngageRestoresNothing) {
  startWith({false, false});
  post(kScreenIsLockedNotification);
  post(kScreenIsUnlockedNotification);
  EXPECT_EQ(delegate->autolock().autolockSavedSummary, Mixed);
  EXPECT_TRUE(delegate->autolock().autolockUnlockedUids.empty());

  // Covered while the setting is off, so nothing was saved for this cover.
  perform("autolockOff");
  perform("lockOnAll");
  post(kScreenIsLockedNotification);
  perform("autolockOn");
  post(kScreenIsUnlockedNotification);
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{true, true}));
}

TEST_F(ScreenAutolock, QuittingWhileEngagedLeavesEveryMicrophoneRememberedAsLocked) {
  startWith({false, true, false});
  post(kScreenIsLockedNotification);
  perform("stop");
  for (const char* uid : {"A", "B", "C"}) EXPECT_FALSE(sim.defaults().deviceMemory().at(uid)) << uid;
}

TEST_F(ScreenAutolock, WithoutMicrophonesEngagingOnlySaysSo) {
  startWith({});
  markAnnouncements();
  post(kScreenIsLockedNotification);
  EXPECT_EQ(notificationTitlesSinceMark(), Texts{"No lockable microphones connected"});
  post(kScreenIsUnlockedNotification);
  EXPECT_EQ(notificationTitlesSinceMark(), Texts{"No lockable microphones connected"});
}

}  // namespace
}  // namespace hushgate::test

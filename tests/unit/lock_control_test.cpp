#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/audio_device.h"
#include "tests/unit/app_fixture.h"
#include "tests/unit/diagnostic_recorder.h"

namespace hushgate::test {
namespace {

class LockControl : public AppFixture {
 protected:
  // Adds input-only microphones "Mic 0", "Mic 1" ... with the given lock flags.
  std::vector<AudioObjectID> startWith(const std::vector<bool>& locked) {
    const std::vector<AudioObjectID> ids = addNumberedMicrophones(locked);
    sim.defaults().preset("Sound", DefaultsValue{true});
    start();
    return ids;
  }

  int totalMuteWrites(const std::vector<AudioObjectID>& ids) {
    int writes = 0;
    for (AudioObjectID id : ids) writes += sim.audio().muteWrites(id);
    return writes;
  }

  const StatusImages& images() const { return delegate->images(); }
};

struct LockAllCase {
  const char* name;
  std::vector<bool> locked;
  const char* action;
  // Empty: nothing is announced and nothing is touched.
  std::optional<std::string> logText;
  bool lockImage;
};

void PrintTo(const LockAllCase& c, std::ostream* os) { *os << c.name; }

class LockAll : public LockControl, public ::testing::WithParamInterface<LockAllCase> {};

TEST_P(LockAll, AnnouncesOnceBeforeChangingEveryRow) {
  const LockAllCase& c = GetParam();
  const std::vector<AudioObjectID> ids = startWith(c.locked);
  const bool lock = std::string(c.action) == "lockOnAll";
  markAnnouncements();
  const int muteWritesBefore = totalMuteWrites(ids);
  const int defaultsWritesBefore = sim.defaults().writeCount();

  perform(c.action);

  EXPECT_TRUE(notificationsSinceMark().empty());
  if (!c.logText) {
    EXPECT_TRUE(logSinceMark().empty());
    EXPECT_EQ(totalMuteWrites(ids), muteWritesBefore);
    EXPECT_EQ(sim.defaults().writeCount(), defaultsWritesBefore);
    return;
  }
  const Image* image = c.lockImage ? images().statusLockImage : images().statusOpenImage;
  EXPECT_EQ(logSinceMark(), (std::vector<LoggedEvent>{{*c.logText, image}}));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(delegate->microphones()[i].locked, lock);
    EXPECT_EQ(delegate->microphones()[i].accessState, lock ? AccessLocked : AccessUnlocked);
    EXPECT_EQ(sim.audio().device(ids[i])->mute, lock ? 1u : 0u);
    EXPECT_EQ(sim.defaults().deviceMemory().at("mic-" + std::to_string(i)), !lock);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockAll,
    ::testing::Values(LockAllCase{"AllLockedAlready", {true, true}, "lockOnAll", std::nullopt, true},
                      LockAllCase{"NoneLockedAlready", {false, false}, "lockOffAll", std::nullopt, false},
                      LockAllCase{"OneRowLockedAlready", {true}, "lockOnAll", std::nullopt, true},
                      LockAllCase{"MixedLocked", {true, false, true}, "lockOnAll", "All Microphones Locked", true},
                      LockAllCase{"MixedUnlocked", {true, false}, "lockOffAll", "All Microphones Unlocked", false},
                      LockAllCase{"NoneLocked", {false, false}, "lockOnAll", "All Microphones Locked", true},
                      LockAllCase{"AllUnlocked", {true, true}, "lockOffAll", "All Microphones Unlocked", false},
                      LockAllCase{"OneRowLocked", {false}, "lockOnAll", "'Mic 0' Locked", true},
                      LockAllCase{"OneRowUnlocked", {true}, "lockOffAll", "'Mic 0' Unlocked", false}),
    [](const ::testing::TestParamInfo<LockAllCase>& info) { return std::string(info.param.name); });

TEST_F(LockControl, LockAllWithoutMicrophonesOnlySaysSo) {
  startWith({});
  for (const char* action : {"lockOnAll", "lockOffAll"}) {
    SCOPED_TRACE(action);
    markAnnouncements();
    perform(action);
    const std::vector<UserNotification> delivered = notificationsSinceMark();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].title, "No lockable microphones connected");
    EXPECT_EQ(delivered[0].soundName, std::nullopt);
    EXPECT_EQ(logSinceMark(), (std::vector<LoggedEvent>{{"No Lockable Microphones", images().statusAlertImage}}));
  }
}

TEST_F(LockControl, UnlockAllReportsAnInputOnlyRowInUseButNotALimitedOne) {
  const AudioObjectID recording = addMicrophone("rec", "Recorder");
  const AudioObjectID speaker = addMicrophone("spk", "Speakerphone", false);
  start();
  // Both are used while locked; the limited one's volume moves meanwhile, which
  // must not look like access once it is unlocked.
  sim.audio().setRunning(recording, true);
  sim.audio().setRunning(speaker, true);
  sim.audio().setVolume(speaker, 1, 0.9f);
  settle();
  markAnnouncements();

  perform("lockOffAll");

  EXPECT_EQ(notificationTitlesSinceMark(), (std::vector<std::string>{"'Recorder' is accessed"}));
  EXPECT_EQ(logTextsSinceMark(), (std::vector<std::string>{"All Microphones Unlocked", "'Recorder' Accessed"}));
  EXPECT_EQ(delegate->microphones()[0].accessState, AccessInUse);
  EXPECT_EQ(delegate->microphones()[1].accessState, AccessUnlocked);
}

TEST_F(LockControl, AnUnmutedLockedMicrophoneIsMutedAgainAndReported) {
  const std::vector<AudioObjectID> ids = startWith({true});
  markAnnouncements();
  sim.audio().setMute(ids[0], 0);
  settle();
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 1u);
  const std::vector<UserNotification> delivered = notificationsSinceMark();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].title, "'Mic 0' was denied access.");
  EXPECT_EQ(delivered[0].soundName, kUserNotificationDefaultSoundName);
  EXPECT_EQ(logSinceMark(), (std::vector<LoggedEvent>{{"'Mic 0' was denied access.", images().statusAlertImage}}));
}

struct ThrottleCase {
  double gap;
  int alerts;
};

class DenialThrottle : public LockControl, public ::testing::WithParamInterface<ThrottleCase> {};

TEST_P(DenialThrottle, ASecondDenialIsReportedOnlyAfterTheWindow) {
  const std::vector<AudioObjectID> ids = startWith({true});
  markAnnouncements();
  sim.audio().setMute(ids[0], 0);
  settle();
  sim.runLoop().advanceBy(GetParam().gap);
  sim.audio().setMute(ids[0], 0);
  settle();
  // Muted again every time, reported or not.
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 1u);
  EXPECT_EQ(static_cast<int>(notificationsSinceMark().size()), GetParam().alerts);
  EXPECT_EQ(static_cast<int>(logSinceMark().size()), GetParam().alerts);
}

INSTANTIATE_TEST_SUITE_P(Gaps, DenialThrottle, ::testing::Values(ThrottleCase{2.9, 1}, ThrottleCase{3.1, 2}));

struct FightCase {
  double gap;  // between one unmute and the next
  int unmutes;
  std::vector<std::string> told;
};

class DenialFight : public LockControl, public ::testing::WithParamInterface<FightCase> {};

// Unmutes that keep coming are a program fighting the lock: after the first
// denial, the next one the throttle lets through says so when the window before
// it held ten or more; unmutes a second apart stay denials.
TEST_P(DenialFight, UnmutesThatKeepComingAreToldAsAFightOncePerWindow) {
  const std::vector<AudioObjectID> ids = startWith({true});
  markAnnouncements();
  for (int i = 0; i < GetParam().unmutes; ++i) {
    sim.audio().setMute(ids[0], 0);
    settle();
    sim.runLoop().advanceBy(GetParam().gap);
  }
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 1u);
  EXPECT_EQ(notificationTitlesSinceMark(), GetParam().told);
  EXPECT_EQ(logTextsSinceMark(), GetParam().told);
}

const std::string kDenied = "'Mic 0' was denied access.";
const std::string kFought = "Another program is fighting the lock on 'Mic 0'.";
INSTANTIATE_TEST_SUITE_P(Paces, DenialFight,
                         ::testing::Values(FightCase{0.25, 14, {kDenied, kFought}},
                                           FightCase{0.25, 27, {kDenied, kFought, kFought}},
                                           FightCase{1.0, 5, {kDenied, kDenied}}));

TEST_F(LockControl, DenialsOfTwoRowsAtOnceAreBothReported) {
  const std::vector<AudioObjectID> ids = startWith({true, true});
  markAnnouncements();
  sim.audio().setMute(ids[0], 0);
  sim.audio().setMute(ids[1], 0);
  settle();
  EXPECT_EQ(notificationTitlesSinceMark(),
            (std::vector<std::string>{"'Mic 0' was denied access.", "'Mic 1' was denied access."}));
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 1u);
  EXPECT_EQ(sim.audio().device(ids[1])->mute, 1u);
}

TEST_F(LockControl, MuteChangesOfAnUnlockedMicrophoneAreLeftAlone) {
  const std::vector<AudioObjectID> ids = startWith({false});
  markAnnouncements();
  const int writes = sim.audio().muteWrites(ids[0]);
  sim.audio().setMute(ids[0], 1);
  settle();
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 1u);
  sim.audio().setMute(ids[0], 0);
  settle();
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 0u);
  EXPECT_EQ(sim.audio().muteWrites(ids[0]), writes);
  EXPECT_TRUE(notificationsSinceMark().empty());
  EXPECT_TRUE(logSinceMark().empty());
}

// Enforcement runs on every mute change of any device, so its walk over many
// locked microphones is one mute read each and one write for the one unmuted.
TEST_F(LockControl, AMuteChangeReadsEachLockedMicrophoneOnce) {
  const std::vector<AudioObjectID> ids = startWith(std::vector<bool>(32, true));
  ASSERT_EQ((delegate->microphones().size() - MicrophoneCapacity), 2u);
  // The program's own walk, as it runs where the service could not mute again.
  sim.audio().failServiceMutes(true);
  const std::size_t mark = sim.audio().calls().size();
  sim.audio().setMute(ids[31], 0);
  settle();
  // The walk of the program's own re-mute waits out the interval after a denial.
  sim.runLoop().advanceBy(0.1);
  int reads = 0;
  int writes = 0;
  const std::vector<sim::SimAudioHardware::Call> calls = sim.audio().calls();
  for (std::size_t i = mark; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].address, kMuteAddress) << i;
    reads += calls[i].kind == sim::SimAudioHardware::CallKind::Get ? 1 : 0;
    writes += calls[i].kind == sim::SimAudioHardware::CallKind::Set ? 1 : 0;
  }
  // The program's own re-mute is reported too and walks once more.
  EXPECT_EQ(reads, 2 * 32);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(sim.audio().device(ids[31])->mute, 1u);
}

struct FailingWriteCase {
  const char* name;
  uint32_t failures;
  bool deviceGoes;
  // Mute writes after another client's unmute: the first and every retry.
  int writes;
  uint32_t muteAfter;
};

void PrintTo(const FailingWriteCase& c, std::ostream* os) { *os << c.name; }

class FailingMuteWrite : public LockControl, public ::testing::WithParamInterface<FailingWriteCase> {};

// A re-mute that the service refuses is tried again shortly, until it takes or
// the device is gone; a device that keeps refusing is not tried for ever.
TEST_P(FailingMuteWrite, IsTriedAgainWhileTheDeviceIsListed) {
  const FailingWriteCase& c = GetParam();
  const std::vector<AudioObjectID> ids = startWith({true});
  markAnnouncements();
  sim.audio().failMuteWrites(ids[0], c.failures);
  const int writesBefore = sim.audio().muteWrites(ids[0]);

  sim.audio().setMute(ids[0], 0);
  settle();
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 0u);
  if (c.deviceGoes) {
    sim.runLoop().advanceBy(0.25);
    sim.audio().removeDevice(ids[0]);
    settle();
  }
  sim.runLoop().advanceBy(10.0);

  EXPECT_EQ(sim.audio().muteWrites(ids[0]) - writesBefore, c.writes);
  if (!c.deviceGoes) {
    EXPECT_EQ(sim.audio().device(ids[0])->mute, c.muteAfter);
  }
  // The denial is announced once, when it happens.
  EXPECT_EQ(notificationTitlesSinceMark(), (std::vector<std::string>{"'Mic 0' was denied access."}));
}

// One device that keeps refusing does not use up the retries of a microphone
// locked after it.
TEST_F(LockControl, AMicrophoneLockedAfterADeviceThatKeepsRefusingIsStillRetried) {
  const std::vector<AudioObjectID> ids = startWith({true, false});
  sim.audio().failMuteWrites(ids[0], 1000);
  sim.audio().setMute(ids[0], 0);
  settle();
  sim.runLoop().advanceBy(10.0);
  ASSERT_EQ(sim.audio().device(ids[0])->mute, 0u);

  sim.audio().failMuteWrites(ids[1], 2);
  perform("lockOn__01");
  sim.runLoop().advanceBy(1.0);
  EXPECT_EQ(sim.audio().device(ids[1])->mute, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingMuteWrite,
                         ::testing::Values(FailingWriteCase{"RefusedThreeTimes", 3, false, 4, 1},
                                           FailingWriteCase{"RefusedUntilTheDeviceGoes", 1000, true, 3, 0},
                                           FailingWriteCase{"RefusedForGood", 1000, false, 51, 0}),
                         [](const ::testing::TestParamInfo<FailingWriteCase>& info) {
                           return std::string(info.param.name);
                         });

// What a user's "my microphone came unlocked" needs in the journal: each
// refused write with its device and status, the retries, and the giving up.
TEST_F(LockControl, RefusedMuteWritesRetriesAndGivingUpAreDiagnosed) {
  const std::vector<AudioObjectID> ids = startWith({true});
  const DiagnosticRecorder recorder;
  sim.audio().failMuteWrites(ids[0], 1000);
  sim.audio().setMute(ids[0], 0);
  settle();
  sim.runLoop().advanceBy(10.0);
  ASSERT_EQ(sim.audio().device(ids[0])->mute, 0u);
  EXPECT_GE(recorder.count(DiagnosticArea::audio, DiagnosticLevel::warning,
                           "writing mute 1 to device " + std::to_string(ids[0]) + " failed"),
            50);
  EXPECT_EQ(recorder.count(DiagnosticArea::audio, DiagnosticLevel::info, "trying again"), 1);
  EXPECT_EQ(recorder.count(DiagnosticArea::audio, DiagnosticLevel::warning, "gave up"), 1);
}

TEST_F(LockControl, ALockThatDoesNotTakeIsTriedAgain) {
  const std::vector<AudioObjectID> ids = startWith({false});
  sim.audio().failMuteWrites(ids[0], 1);
  perform("lockOn__00");
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 0u);
  markAnnouncements();
  sim.runLoop().advanceBy(0.1);
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 1u);
  // Nobody else unmuted it: nothing was denied.
  EXPECT_TRUE(notificationsSinceMark().empty());
}

TEST_F(LockControl, ALockedRowWhoseMuteCannotBeReadIsLeftAlone) {
  const std::vector<AudioObjectID> ids = startWith({true});
  markAnnouncements();
  // The device goes; until the discovery pass it causes has run, its row is
  // still in the table and its mute reads fail.
  sim.audio().removeDevice(ids[0]);
  const int writes = sim.audio().writes(ids[0]);
  delegate->muteChange();
  EXPECT_EQ(sim.audio().writes(ids[0]), writes);
  EXPECT_TRUE(notificationsSinceMark().empty());
  EXPECT_TRUE(logSinceMark().empty());
}

struct ItemStates {
  int lockedRow0, unlockedRow0, lockedRow1, unlockedRow1;
  int lockAll, unlockAll, lockSpecific;
};

TEST_F(LockControl, RowActionsKeepEveryCheckMarkInStep) {
  startWith({true, true});
  const StatusMenuItems& items = delegate->items();
  const struct {
    const char* action;
    ItemStates states;
  } steps[] = {
      {"lockOff_00", {kOffState, kOnState, kOnState, kOffState, kOffState, kOffState, kOnState}},
      {"lockOff_01", {kOffState, kOnState, kOffState, kOnState, kOffState, kOnState, kOffState}},
      {"lockOn__01", {kOffState, kOnState, kOnState, kOffState, kOffState, kOffState, kOnState}},
      {"lockOn__00", {kOnState, kOffState, kOnState, kOffState, kOnState, kOffState, kOffState}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.action);
    perform(step.action);
    const ItemStates& s = step.states;
    EXPECT_EQ(items.micLockedItems[0]->state(), s.lockedRow0);
    EXPECT_EQ(items.micUnlockedItems[0]->state(), s.unlockedRow0);
    EXPECT_EQ(items.micLockedItems[1]->state(), s.lockedRow1);
    EXPECT_EQ(items.micUnlockedItems[1]->state(), s.unlockedRow1);
    EXPECT_EQ(items.lockAllItem->state(), s.lockAll);
    EXPECT_EQ(items.unlockAllItem->state(), s.unlockAll);
    EXPECT_EQ(items.lockSpecificItem->state(), s.lockSpecific);
  }
}

TEST_F(LockControl, ChoosingLockedOnALockedRowWritesAgainQuietly) {
  const std::vector<AudioObjectID> ids = startWith({true, false});
  markAnnouncements();
  const int muteWrites = sim.audio().muteWrites(ids[0]);
  const std::size_t memoryWrites = sim.defaults().deviceWriteLog().size();
  perform("lockOn__00");
  EXPECT_EQ(sim.audio().muteWrites(ids[0]), muteWrites + 1);
  ASSERT_EQ(sim.defaults().deviceWriteLog().size(), memoryWrites + 1);
  EXPECT_EQ(sim.defaults().deviceWriteLog().back(), (std::pair<std::string, bool>{"mic-0", false}));
  EXPECT_EQ(delegate->items().micLockedItems[0]->state(), kOnState);
  EXPECT_TRUE(notificationsSinceMark().empty());
  EXPECT_TRUE(logSinceMark().empty());
}

TEST_F(LockControl, UnlockingOneRowUnmutesItAndRemembersIt) {
  const std::vector<AudioObjectID> ids = startWith({true, true});
  markAnnouncements();
  perform("lockOff_01");
  EXPECT_EQ(sim.audio().device(ids[1])->mute, 0u);
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 1u);
  EXPECT_EQ(sim.defaults().deviceMemory().at("mic-1"), true);
  EXPECT_EQ(logTextsSinceMark(), (std::vector<std::string>{"'Mic 1' Unlocked"}));
  EXPECT_TRUE(notificationsSinceMark().empty());
}

TEST_F(LockControl, RowActionsPastTheTableDoNothing) {
  const std::vector<AudioObjectID> ids = startWith({true, true});
  for (const char* action : {"lockOff_02", "lockOff_05", "lockOn__29"}) {
    SCOPED_TRACE(action);
    markAnnouncements();
    const int muteWrites = totalMuteWrites(ids);
    const int defaultsWrites = sim.defaults().writeCount();
    const std::size_t calls = sim.calls().size();
    perform(action);
    EXPECT_EQ(totalMuteWrites(ids), muteWrites);
    EXPECT_EQ(sim.defaults().writeCount(), defaultsWrites);
    EXPECT_EQ(sim.calls().size(), calls);
    EXPECT_TRUE(notificationsSinceMark().empty());
    EXPECT_TRUE(logSinceMark().empty());
    EXPECT_EQ(static_cast<int>(delegate->microphones().size()), 2);
  }
}

struct StuckCase {
  const char* name;
  // Input-only rows; the first is stuck muted.
  int rows;
  // Empty: "Unlock All".
  std::string unlockFirstRowBy;
  std::vector<std::string> logged;
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

class StuckMuted : public LockControl, public ::testing::WithParamInterface<StuckCase> {};

// A device whose mute reads 1 and ignores every write passes the test of a
// device to be locked: it is muted. Unlocking it does not take, so nothing says
// it is unlocked: the row stays locked, as the device is, and the user is told.
TEST_P(StuckMuted, AnUnlockThatDoesNotTakeLeavesTheRowLocked) {
  const StuckCase& c = GetParam();
  sim::SimAudioDevice stuck;
  stuck.uid = "stuck";
  stuck.name = "Stuck Mic";
  stuck.muteBehaviour = sim::MuteBehaviour::IgnoresWrites;
  stuck.mute = 1;
  const AudioObjectID id = sim.audio().addDevice(stuck);
  std::vector<AudioObjectID> others;
  for (int i = 1; i < c.rows; ++i)
    others.push_back(addMicrophone("mic-" + std::to_string(i), "Mic " + std::to_string(i)));
  start();
  ASSERT_EQ(delegate->microphones().indexForUid("stuck"), 0);
  ASSERT_TRUE(delegate->microphones()[0].locked);

  markAnnouncements();
  if (c.unlockFirstRowBy.empty())
    perform("lockOffAll");
  else if (c.unlockFirstRowBy == "uid")
    EXPECT_TRUE(delegate->setLockForUid("stuck", false));
  else
    perform(c.unlockFirstRowBy);
  settle();

  EXPECT_EQ(sim.audio().device(id)->mute, 1u);
  EXPECT_TRUE(delegate->microphones()[0].locked);
  EXPECT_EQ(delegate->microphones()[0].accessState, AccessLocked);
  EXPECT_EQ(delegate->items().micLockedItems[0]->state(), kOnState);
  EXPECT_EQ(delegate->items().micUnlockedItems[0]->state(), kOffState);
  EXPECT_EQ(sim.defaults().deviceUnlockedForUid("stuck"), false);
  EXPECT_EQ(logTextsSinceMark(), c.logged);
  EXPECT_EQ(notificationTitlesSinceMark(), (std::vector<std::string>{"'Stuck Mic' cannot be unlocked"}));
  // Beside it, "Unlock All" unlocks what it can; one row's unlock touches no other.
  for (AudioObjectID other : others) EXPECT_EQ(sim.audio().device(other)->mute, c.unlockFirstRowBy.empty() ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StuckMuted,
    ::testing::Values(StuckCase{"ItsRowsUnlocked", 2, "lockOff_00", {"'Stuck Mic' Cannot Be Unlocked"}},
                      StuckCase{"ByUid", 2, "uid", {"'Stuck Mic' Cannot Be Unlocked"}},
                      StuckCase{"UnlockItAlone", 1, "", {"'Stuck Mic' Cannot Be Unlocked"}},
                      StuckCase{
                          "UnlockAllBesideAnother", 2, "", {"'Mic 1' Unlocked", "'Stuck Mic' Cannot Be Unlocked"}}),
    [](const ::testing::TestParamInfo<StuckCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hushgate::test

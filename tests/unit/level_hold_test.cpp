#include <string>
#include <vector>

#include "control/control_center.h"
#include "engine/channel_volumes.h"
#include "tests/unit/app_fixture.h"
#include "tests/unit/next_start.h"

namespace hushgate::test {
namespace {

const std::vector<float> kSixty = {0.6f, 0.6f};
const std::vector<float> kNinety = {0.9f, 0.9f};

class LevelHoldTest : public AppFixture {
 protected:
  // A stereo microphone at 60 % on both channels.
  AudioObjectID addStereo(const std::string& uid, const std::string& name, bool locked,
                          std::vector<float> level = kSixty, bool inputOnly = true) {
    sim::SimAudioDevice device;
    device.uid = uid;
    device.name = name;
    device.outputStreams = inputOnly ? 0 : 2;
    device.channelVolume = level.front();
    device.mainVolume = level.front();
    device.channelVolumes = std::move(level);
    sim.defaults().presetDeviceUnlocked(uid, !locked);
    return sim.audio().addDevice(device);
  }
  std::vector<float> level(AudioObjectID id) { return sim.audio().device(id)->channelVolumes; }
  // Another client's change, and everything it sets off.
  void otherClientSets(AudioObjectID id, const std::vector<float>& volumes) {
    sim.audio().setChannelVolumes(id, volumes);
    settle();
  }
};

// Another client's change of a microphone's volume, by who is there to set it
// back: the audio service's rule, or the program's own second look when the
// service cannot.
struct ChangeCase {
  const char* what;
  bool switchOn;
  bool locked;
  bool serviceFails;
  bool appearsAfterStart;  // plugged in while the program runs
  std::vector<float> expected;
  int restoredByService;
};

class AnotherClientsChange : public LevelHoldTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(AnotherClientsChange, IsSetBackOnlyWhileHeldAndNeverTouchesTheMute) {
  const ChangeCase& c = GetParam();
  sim.defaults().preset("HoldLevels", DefaultsValue{c.switchOn});
  // Remembered before the start, so that the new-device rule knows it too.
  sim.defaults().presetDeviceUnlocked("desk", !c.locked);
  AudioObjectID mic = kAudioObjectUnknown;
  if (!c.appearsAfterStart) mic = addStereo("desk", "Desk", c.locked);
  start();
  if (c.appearsAfterStart) {
    mic = addStereo("desk", "Desk", c.locked);
    settle();
  }
  sim.audio().failServiceLevels(c.serviceFails);
  const int muteWrites = sim.audio().muteWrites(mic);
  markAnnouncements();
  otherClientSets(mic, kNinety);
  EXPECT_EQ(level(mic), c.expected);
  EXPECT_EQ(sim.audio().levelsRestored(mic), c.restoredByService);
  // Holding a level never writes a mute: a locked microphone stays muted.
  EXPECT_EQ(sim.audio().muteWrites(mic), muteWrites);
  EXPECT_EQ(sim.audio().device(mic)->mute, c.locked ? 1u : 0u);
  // Not an alarm: a log entry, never a notification.
  EXPECT_TRUE(notificationsSinceMark().empty());
  const std::vector<std::string> told =
      c.switchOn ? std::vector<std::string>{"'Desk' Level Held at 60%"} : std::vector<std::string>{};
  EXPECT_EQ(logTextsSinceMark(), told);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnotherClientsChange,
                         ::testing::Values(ChangeCase{"SwitchOff", false, false, false, false, kNinety, 0},
                                           ChangeCase{"SwitchOn", true, false, false, false, kSixty, 1},
                                           ChangeCase{"SwitchOnServiceCannot", true, false, true, false, kSixty, 0},
                                           ChangeCase{"NewMicrophone", true, false, false, true, kSixty, 1},
                                           ChangeCase{"NewMicrophoneServiceCannot", true, false, true, true, kSixty, 0},
                                           ChangeCase{"Locked", true, true, false, false, kSixty, 1},
                                           ChangeCase{"LockedServiceCannot", true, true, true, false, kSixty, 0},
                                           ChangeCase{"LockedSwitchOff", false, true, false, false, kNinety, 0}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.what); });

TEST_F(LevelHoldTest, TheUsersOwnLevelIsSetKeepsTheBalanceAndIsNeverFought) {
  const AudioObjectID mic = addStereo("desk", "Desk", false, {0.6f, 0.3f});
  sim.defaults().preset("HoldLevels", DefaultsValue{true});
  start();
  struct Case {
    const char* what;
    std::optional<int> percent;
    LevelHold::Outcome outcome;
    std::vector<float> after;       // the device, straight after the request
    std::vector<float> afterOther;  // and after another client sets 30 %
  };
  const std::vector<float> thirty = {0.3f, 0.3f};
  const std::vector<Case> cases = {
      {"held at 80 %, the balance kept", 80, LevelHold::Outcome::Done, {0.8f, 0.4f}, {0.8f, 0.4f}},
      {"held at 0 %", 0, LevelHold::Outcome::Done, {0.0f, 0.0f}, {0.0f, 0.0f}},
      {"silent, then 50 %: every channel", 50, LevelHold::Outcome::Done, {0.5f, 0.5f}, {0.5f, 0.5f}},
      {"released: another client's 30 % stays", std::nullopt, LevelHold::Outcome::Done, {0.5f, 0.5f}, thirty},
      {"held again from where it is", 100, LevelHold::Outcome::Done, {1.0f, 1.0f}, {1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int restored = sim.audio().levelsRestored(mic);
    EXPECT_EQ(delegate->holdLevel("desk", c.percent), c.outcome);
    settle();
    EXPECT_EQ(level(mic), c.after);
    // The program's own write is what the rule holds: nothing sets it back.
    EXPECT_EQ(sim.audio().levelsRestored(mic), restored);
    otherClientSets(mic, thirty);
    EXPECT_EQ(level(mic), c.afterOther);
    EXPECT_EQ(delegate->heldLevels().contains("desk"), c.percent.has_value());
  }
  EXPECT_EQ(delegate->holdLevel("nobody", 50), LevelHold::Outcome::NoSuchMicrophone);
  perform("holdLevelsOff");
  EXPECT_EQ(delegate->holdLevel("desk", 50), LevelHold::Outcome::NotHolding);
  EXPECT_EQ(delegate->holdLevel("desk", std::nullopt), LevelHold::Outcome::NotHolding);
  EXPECT_TRUE(sim.audio().levelRules().back().levels.empty());
}

TEST_F(LevelHoldTest, TheSwitchHoldsTheLevelsOfItsMomentAndOffForgetsThem) {
  const AudioObjectID mic = addStereo("desk", "Desk", false);
  start();
  otherClientSets(mic, {0.7f, 0.7f});
  EXPECT_TRUE(delegate->heldLevels().empty());
  perform("holdLevelsOn");
  EXPECT_EQ(sim.defaults().values().at("HoldLevels"), DefaultsValue{true});
  EXPECT_EQ(delegate->items().holdLevelsItem->state(), kOnState);
  EXPECT_EQ(delegate->items().holdLevelsOnItem->state(), kOnState);
  EXPECT_EQ(delegate->items().holdLevelsOffItem->state(), kOffState);
  EXPECT_EQ(delegate->heldLevels(), (std::map<std::string, int>{{"desk", 70}}));
  otherClientSets(mic, kNinety);
  EXPECT_EQ(level(mic), (std::vector<float>{0.7f, 0.7f}));
  perform("holdLevelsOff");
  EXPECT_EQ(delegate->items().holdLevelsOffItem->state(), kOnState);
  EXPECT_TRUE(sim.defaults().heldLevels().empty());
  otherClientSets(mic, kNinety);
  EXPECT_EQ(level(mic), kNinety);
}

TEST_F(LevelHoldTest, HeldLevelsAndReleasesOutlastARestartAndAReplug) {
  const AudioObjectID desk = addStereo("desk", "Desk", false);
  const AudioObjectID room = addStereo("room", "Room", true);
  sim.defaults().preset("HoldLevels", DefaultsValue{true});
  start();
  ASSERT_EQ(delegate->holdLevel("desk", 80), LevelHold::Outcome::Done);
  ASSERT_EQ(delegate->holdLevel("room", std::nullopt), LevelHold::Outcome::Done);
  // Kept under the device's UID, in the key space of its own: no setting names it.
  EXPECT_EQ(sim.defaults().heldLevels().at("desk"), (std::vector<float>{0.8f, 0.8f}));
  EXPECT_TRUE(sim.defaults().heldLevels().at("room").empty());
  for (const auto& [key, value] : sim.defaults().values()) EXPECT_EQ(key.find("desk"), std::string::npos) << key;

  // Changed while the program was away: the next start sets it back.
  sim.audio().waitForListenersIdle();
  settle();
  delegate.reset();
  // The service holds nothing for a program that is gone.
  sim.audio().setLevelRule({});
  sim.audio().setChannelVolumes(desk, {0.2f, 0.2f});
  start();
  EXPECT_EQ(level(desk), (std::vector<float>{0.8f, 0.8f}));
  EXPECT_EQ(delegate->heldLevels(), (std::map<std::string, int>{{"desk", 80}}));
  otherClientSets(room, kNinety);
  EXPECT_EQ(level(room), kNinety);

  // Plugged in again at another level: it comes back held where it was.
  sim.audio().setChannelVolumes(desk, {0.8f, 0.8f});
  const AudioObjectID again = sim.audio().replugDevice(desk);
  sim.audio().setChannelVolumes(again, {0.4f, 0.4f});
  settle();
  EXPECT_EQ(level(again), (std::vector<float>{0.8f, 0.8f}));
}

TEST_F(LevelHoldTest, ASetBackIsToldOnceAMinuteAndTheToolTipShowsTheLevel) {
  const AudioObjectID mic = addStereo("desk", "Desk %@ %s", false);
  sim.defaults().preset("HoldLevels", DefaultsValue{true});
  start();
  EXPECT_NE(sim.statusBar().item()->toolTip().find("Desk %@ %s — level held at 60%"), std::string::npos)
      << sim.statusBar().item()->toolTip();
  EXPECT_EQ(delegate->controlCenter().state().microphones.front().heldLevel, 60);
  EXPECT_TRUE(delegate->controlCenter().state().levelsHeld);
  markAnnouncements();
  // Set back at 0, 10, 59 and 61 seconds: told at 0 and 61.
  for (double wait : {0.0, 10.0, 49.0, 2.0}) {
    sim.clock().advance(wait);
    otherClientSets(mic, kNinety);
  }
  EXPECT_EQ(logTextsSinceMark(),
            (std::vector<std::string>{"'Desk %@ %s' Level Held at 60%", "'Desk %@ %s' Level Held at 60%"}));
  ASSERT_EQ(delegate->holdLevel("desk", 75), LevelHold::Outcome::Done);
  settle();
  EXPECT_NE(sim.statusBar().item()->toolTip().find("level held at 75%"), std::string::npos);
}

TEST_F(LevelHoldTest, TheProgramsOwnWriteIsNoSignOfUse) {
  // Judged by its volume: a microphone with outputs whose volume moves counts as used.
  const AudioObjectID mic = addStereo("desk", "Desk", false, kSixty, false);
  sim.defaults().preset("HoldLevels", DefaultsValue{true});
  start();
  markAnnouncements();
  ASSERT_EQ(delegate->holdLevel("desk", 80), LevelHold::Outcome::Done);
  settle();
  EXPECT_EQ(level(mic), (std::vector<float>{0.8f, 0.8f}));
  EXPECT_TRUE(notificationTitlesSinceMark().empty());
  EXPECT_EQ(delegate->microphones()[0].accessState, AccessUnlocked);
}

}  // namespace
}  // namespace hushgate::test

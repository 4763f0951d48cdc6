#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

constexpr EventHotKeyID kPushToTalk{fourCharCode("halv"), 49};
constexpr const char* kHeldText = "Microphones Open While Held";

class PushToTalk : public AppFixture {
 protected:
  // Input-only microphones "A", "B" ... with the given lock flags.
  std::vector<AudioObjectID> startWith(const std::vector<bool>& locked, bool pushToTalk = true) {
    const std::vector<AudioObjectID> ids = addLetteredMicrophones(locked);
    sim.defaults().preset("PushToTalk", DefaultsValue{pushToTalk});
    start();
    return ids;
  }

  void press() {
    sim.hotKeys().press(kPushToTalk);
    settle();
  }
  void release() {
    sim.hotKeys().release(kPushToTalk);
    settle();
  }
  void post(const std::string& name) {
    sim.distributedCenter().post(name);
    settle();
  }

  std::vector<uint32_t> mutes(const std::vector<AudioObjectID>& ids) {
    std::vector<uint32_t> values;
    for (AudioObjectID id : ids) values.push_back(sim.audio().device(id)->mute);
    return values;
  }
  std::vector<bool> lockedFlags() const {
    std::vector<bool> flags;
    for (int i = 0; i < static_cast<int>(delegate->microphones().size()); ++i)
      flags.push_back(delegate->microphones()[static_cast<std::size_t>(i)].locked);
    return flags;
  }
  const Image* icon() const { return delegate->statusItem()->image(); }

  using Mutes = std::vector<uint32_t>;
  using Texts = std::vector<std::string>;
};

TEST_F(PushToTalk, HoldOpensTheLockedMicrophonesAndTheReleaseLocksThemAgain) {
  const auto ids = startWith({true, false, true});
  ASSERT_EQ(mutes(ids), (Mutes{1, 0, 1}));
  markAnnouncements();

  press();
  EXPECT_EQ(mutes(ids), (Mutes{0, 0, 0}));
  // The rows still say what the release goes back to, and nothing is stored.
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(sim.defaults().deviceUnlockedForUid("A"), false);
  EXPECT_EQ(sim.defaults().deviceUnlockedForUid("C"), false);
  EXPECT_TRUE(delegate->pushToTalkHeld());
  EXPECT_EQ(icon(), delegate->images().statusOpenImage);

  // Nothing that re-mutes a locked microphone does so during the hold: another
  // client's mute and unmute, the retry walk, and a discovery pass for a new device.
  sim.audio().setMute(ids[0], 1);
  sim.audio().setMute(ids[0], 0);
  settle();
  const AudioObjectID late = addMicrophone("D", "D");
  settle();
  EXPECT_EQ(mutes(ids), (Mutes{0, 0, 0}));
  // A device that came during the hold was not opened by it.
  EXPECT_EQ(sim.audio().device(late)->mute, 1u);

  release();
  EXPECT_EQ(mutes(ids), (Mutes{1, 0, 1}));
  EXPECT_FALSE(delegate->pushToTalkHeld());
  EXPECT_EQ(sim.defaults().deviceUnlockedForUid("A"), false);

  // One log entry for the whole hold, no notification, no denial.
  EXPECT_EQ(logTextsSinceMark(), Texts{kHeldText});
  EXPECT_TRUE(notificationsSinceMark().empty());

  // The lock is the ordinary one again: an unmute is denied and undone.
  markAnnouncements();
  sim.audio().setMute(ids[0], 0);
  settle();
  EXPECT_EQ(sim.audio().device(ids[0])->mute, 1u);
  EXPECT_FALSE(notificationsSinceMark().empty());
}

// The audio service mutes the locked microphones again on its own thread: it
// is told before the first is opened that the held ones are not to be, and
// told again before the release mutes them.
TEST_F(PushToTalk, TheServicesLockRuleLeavesOutTheHeldMicrophones) {
  const auto ids = startWith({true, false, true});
  EXPECT_EQ(sim.audio().lockRules().back(), (LockRule{{"A", "C"}}));
  press();
  EXPECT_EQ(sim.audio().lockRules().back(), LockRule{});
  // Another client's unmute during the hold stands.
  sim.audio().setMute(ids[0], 1);
  sim.audio().setMute(ids[0], 0);
  settle();
  EXPECT_EQ(mutes(ids), (Mutes{0, 0, 0}));
  release();
  EXPECT_EQ(sim.audio().lockRules().back(), (LockRule{{"A", "C"}}));
  EXPECT_EQ(mutes(ids), (Mutes{1, 0, 1}));
  // And the service holds them again: an unmute is undone before the program looks.
  sim.audio().setMute(ids[2], 0);
  EXPECT_EQ(sim.audio().device(ids[2])->mute, 1u);
  settle();
}

TEST_F(PushToTalk, TheIconShowsTheHold) {
  const auto ids = startWith({true, true});
  EXPECT_EQ(icon(), delegate->images().statusLockImage);
  press();
  EXPECT_EQ(icon(), delegate->images().statusOpenImage);
  // It stays so over the ticks of the animation.
  sim.runLoop().advanceBy(2.0);
  EXPECT_EQ(icon(), delegate->images().statusOpenImage);
  release();
  EXPECT_EQ(icon(), delegate->images().statusLockImage);
  EXPECT_EQ(mutes(ids), (Mutes{1, 1}));
}

TEST_F(PushToTalk, OneLogEntryPerHoldWhateverTheKeyRepeats) {
  startWith({true});
  markAnnouncements();
  press();
  press();
  release();
  release();
  press();
  release();
  EXPECT_EQ(logTextsSinceMark(), (Texts{kHeldText, kHeldText}));
  EXPECT_TRUE(notificationsSinceMark().empty());
}

TEST_F(PushToTalk, NothingLockedNothingOpenedNothingLogged) {
  const auto ids = startWith({false, false});
  markAnnouncements();
  press();
  release();
  EXPECT_EQ(mutes(ids), (Mutes{0, 0}));
  EXPECT_TRUE(logSinceMark().empty());
}

TEST_F(PushToTalk, AMicrophoneUnlockedOrLockedDuringTheHoldKeepsWhatTheUserChose) {
  const auto ids = startWith({true, true});
  press();
  perform("lockOff_00");
  perform("lockOn__00");
  perform("lockOff_01");
  release();
  // Locked again by the user, so the release mutes it; the other stays unlocked.
  EXPECT_EQ(mutes(ids), (Mutes{1, 0}));
  EXPECT_EQ(lockedFlags(), (std::vector<bool>{true, false}));
}

TEST_F(PushToTalk, TheScreenLockEndsTheHoldAndACoveredScreenOpensNothing) {
  for (bool autolock : {true, false}) {
    SCOPED_TRACE(autolock ? "autolock on" : "autolock off");
    sim::SimPlatform machine;
    machine.defaults().preset("DataVersion", DefaultsValue{std::string("2.0")});
    machine.defaults().preset("PushToTalk", DefaultsValue{true});
    machine.defaults().preset("AutoLock", DefaultsValue{autolock});
    const AudioObjectID mic = machine.audio().addDevice({.uid = "A", .name = "A"});
    AppDelegate app(machine.platform());
    machine.application().run(0, nullptr, app);
    machine.runLoop().runPending();
    ASSERT_EQ(machine.audio().device(mic)->mute, 1u);

    machine.hotKeys().press(kPushToTalk);
    machine.runLoop().runPending();
    ASSERT_EQ(machine.audio().device(mic)->mute, 0u);
    // The release may be lost with the session: the lock itself ends the hold.
    machine.distributedCenter().post(kScreenIsLockedNotification);
    machine.runLoop().runPending();
    EXPECT_EQ(machine.audio().device(mic)->mute, 1u);
    EXPECT_FALSE(app.pushToTalkHeld());

    // Pressed again while the screen is locked, or under the screensaver.
    machine.hotKeys().press(kPushToTalk);
    machine.runLoop().runPending();
    EXPECT_EQ(machine.audio().device(mic)->mute, 1u);
    machine.hotKeys().release(kPushToTalk);
    machine.distributedCenter().post(kScreenIsUnlockedNotification);
    machine.distributedCenter().post(kScreensaverDidStartNotification);
    machine.runLoop().runPending();
    machine.hotKeys().press(kPushToTalk);
    machine.runLoop().runPending();
    EXPECT_EQ(machine.audio().device(mic)->mute, 1u);
    EXPECT_FALSE(app.pushToTalkHeld());
    machine.audio().waitForListenersIdle();
  }
}

TEST_F(PushToTalk, OffByDefaultTheKeyIsNeitherTakenNorHeeded) {
  AudioObjectID mic = addMicrophone("A", "A");
  start();
  EXPECT_FALSE(delegate->pushToTalkEnabled());
  EXPECT_EQ(sim.hotKeys().registrations().size(), 2u);
  EXPECT_EQ(delegate->items().pushToTalkOffItem->state(), kOnState);
  EXPECT_EQ(delegate->items().pushToTalkItem->state(), kOffState);
  // Pressed anyway (the program's handler reached by another way).
  delegate->hotKeyHandler(HotKeyPressedEvent{kPushToTalk});
  settle();
  EXPECT_EQ(sim.audio().device(mic)->mute, 1u);

  // Switched on from the menu: stored, and the combination is registered.
  perform("pushToTalkOn");
  EXPECT_TRUE(sim.defaults().boolForKey("PushToTalk"));
  EXPECT_EQ(delegate->items().pushToTalkOnItem->state(), kOnState);
  EXPECT_EQ(delegate->items().pushToTalkItem->state(), kOnState);
  ASSERT_EQ(sim.hotKeys().registrations().size(), 3u);
  EXPECT_EQ(sim.hotKeys().registrations()[2].keyCode, 49u);
  EXPECT_EQ(sim.hotKeys().registrations()[2].modifiers, kCmdKey | kControlKey);
  EXPECT_EQ(sim.hotKeys().descriptionOf(kPushToTalk), "Push-to-talk");
  press();
  EXPECT_EQ(sim.audio().device(mic)->mute, 0u);

  // Switched off mid-hold: the release would now go unheeded, so it locks at once.
  perform("pushToTalkOff");
  EXPECT_EQ(sim.audio().device(mic)->mute, 1u);
  EXPECT_FALSE(sim.defaults().boolForKey("PushToTalk"));
  press();
  EXPECT_EQ(sim.audio().device(mic)->mute, 1u);
  // Registered once, however often switched.
  perform("pushToTalkOn");
  EXPECT_EQ(sim.hotKeys().registrations().size(), 3u);
}

// A program that types keys could open every locked microphone unseen: only
// the user's keyboard holds, unless the user lets key tools do so.
struct KeySourceCase {
  const char* label;
  std::optional<bool> fromKeyToolsSetting;
  bool keyTool;
  bool opens;
};

void PrintTo(const KeySourceCase& c, std::ostream* os) { *os << c.label; }

class PushToTalkKeySource : public PushToTalk, public ::testing::WithParamInterface<KeySourceCase> {};

TEST_P(PushToTalkKeySource, OnlyTheUsersKeyboardHoldsUnlessKeyToolsAreAllowed) {
  const KeySourceCase& c = GetParam();
  if (c.fromKeyToolsSetting) sim.defaults().preset("PushToTalkFromKeyTools", DefaultsValue{*c.fromKeyToolsSetting});
  const auto ids = startWith({true, false});
  markAnnouncements();
  if (c.keyTool)
    sim.hotKeys().pressByKeyTool(kPushToTalk);
  else
    sim.hotKeys().press(kPushToTalk);
  settle();
  EXPECT_EQ(mutes(ids), c.opens ? (Mutes{0, 0}) : (Mutes{1, 0}));
  EXPECT_EQ(delegate->pushToTalkHeld(), c.opens);
  EXPECT_EQ(logTextsSinceMark(), c.opens ? (Texts{kHeldText}) : (Texts{}));
  release();
  EXPECT_EQ(mutes(ids), (Mutes{1, 0}));
}

INSTANTIATE_TEST_SUITE_P(Cases, PushToTalkKeySource,
                         ::testing::Values(KeySourceCase{"KeyToolSettingAbsent", std::nullopt, true, false},
                                           KeySourceCase{"KeyToolSettingOff", false, true, false},
                                           KeySourceCase{"KeyToolSettingOn", true, true, true},
                                           KeySourceCase{"KeyboardSettingAbsent", std::nullopt, false, true},
                                           KeySourceCase{"KeyboardSettingOn", true, false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// However the program ends during a hold, a guardian that outlives it mutes
// the held microphones: it is told of them before the first one opens.
TEST_F(PushToTalk, TheGuardianIsToldOfTheHoldBeforeAnythingOpensAndOfItsEnd) {
  const auto ids = startWith({true, false, true});
  std::vector<Mutes> whenGuarded;
  sim.pushToTalkGuard().setWhenGuarded([&] { whenGuarded.push_back(mutes(ids)); });
  EXPECT_FALSE(sim.pushToTalkGuard().guarded());

  press();
  EXPECT_EQ(whenGuarded, (std::vector<Mutes>{{1, 0, 1}}));
  EXPECT_EQ(sim.pushToTalkGuard().guarded(), (std::optional<Texts>{{"A", "C"}}));
  release();
  EXPECT_FALSE(sim.pushToTalkGuard().guarded());

  // Nothing locked, nothing opened, nothing to guard.
  perform("lockOffAll");
  press();
  EXPECT_EQ(sim.pushToTalkGuard().holds().size(), 1u);
  release();
}

TEST_F(PushToTalk, AHoldNoGuardianCanWatchOpensNothing) {
  const auto ids = startWith({true, true});
  sim.pushToTalkGuard().setAvailable(false);
  press();
  EXPECT_EQ(mutes(ids), (Mutes{1, 1}));
  // A foreign unmute meanwhile is undone as ever: nothing was taken out of the lock.
  sim.audio().setMute(ids[0], 0);
  settle();
  EXPECT_EQ(mutes(ids), (Mutes{1, 1}));
  release();
  sim.pushToTalkGuard().setAvailable(true);
  press();
  EXPECT_EQ(mutes(ids), (Mutes{0, 0}));
  release();
}

// A quit unmutes every microphone itself: the guardian stands down first.
TEST_F(PushToTalk, QuitDuringAHoldStandsTheGuardianDown) {
  startWith({true});
  press();
  ASSERT_TRUE(sim.pushToTalkGuard().guarded());
  perform("stop");
  EXPECT_FALSE(sim.pushToTalkGuard().guarded());
}

// The next start tells what the guardian found, once, as the newest entry.
TEST_F(PushToTalk, AStartAfterAnEndDuringAHoldSaysTheMicrophonesWereOpen) {
  for (const bool mark : {true, false}) {
    SCOPED_TRACE(mark ? "left open" : "no hold when it ended");
    sim::SimPlatform machine;
    machine.defaults().preset("DataVersion", DefaultsValue{std::string("2.0")});
    machine.defaults().preset("PushToTalk", DefaultsValue{true});
    machine.audio().addDevice([] {
      sim::SimAudioDevice device;
      device.uid = "A";
      device.name = "A";
      return device;
    }());
    if (mark) machine.pushToTalkGuard().leaveOpenAtStopMark();
    AppDelegate app(machine.platform());
    machine.application().run(0, nullptr, app);
    machine.runLoop().runPending();
    Texts titles = machine.notifications().titles();
    const Texts expected = mark ? Texts{"All microphones are locked", "Microphones were open when Hushgate stopped"}
                                : Texts{"All microphones are locked"};
    EXPECT_EQ(titles, expected);
    const std::string newest = app.eventLog().logTexts[0];
    EXPECT_EQ(newest.substr(0, newest.rfind(" - ")),
              mark ? "Microphones Were Open When Hushgate Stopped" : "All Microphones Locked");
    EXPECT_FALSE(machine.pushToTalkGuard().takeOpenAtStopMark()) << "told once";
    machine.audio().waitForListenersIdle();
  }
}

// A key held for a minute is more likely stuck, or held by something else,
// than someone talking: told once per hold, and not for a hold that ended.
TEST_F(PushToTalk, AHoldPastAMinuteIsToldOnce) {
  const std::string kLongHold = "The locked microphones are open while the push-to-talk keys are held";
  const auto ids = startWith({true});
  markAnnouncements();
  press();
  sim.runLoop().advanceBy(59.0);
  EXPECT_EQ(notificationTitlesSinceMark(), Texts{});
  sim.runLoop().advanceBy(2.0);
  EXPECT_EQ(notificationTitlesSinceMark(), Texts{kLongHold});
  sim.runLoop().advanceBy(300.0);
  EXPECT_EQ(notificationTitlesSinceMark(), Texts{kLongHold});
  EXPECT_EQ(logTextsSinceMark(), Texts{kHeldText}) << "a notification only";
  release();

  // Let go after half a minute, held again for 40 s: neither hold was a minute long.
  markAnnouncements();
  press();
  sim.runLoop().advanceBy(30.0);
  release();
  press();
  sim.runLoop().advanceBy(40.0);
  EXPECT_EQ(notificationTitlesSinceMark(), Texts{});
  release();
  EXPECT_EQ(mutes(ids), (Mutes{1}));
}

// Where the desktop gives no key (Wayland without the shortcuts portal) the
// switch cannot be turned on, and says why; a choice stored on another
// desktop is kept for it, but is off here.
TEST_F(PushToTalk, WhereNoKeyCanBeHadTheSwitchStaysOffAndSaysWhy) {
  const std::string kRefused = "Push-to-talk cannot work here: this desktop gives Hushgate no keys to hold";
  for (const bool storedOn : {false, true}) {
    SCOPED_TRACE(storedOn ? "stored on" : "switched on from the menu");
    sim::SimPlatform machine;
    machine.defaults().preset("DataVersion", DefaultsValue{std::string("2.0")});
    machine.defaults().preset("PushToTalk", DefaultsValue{storedOn});
    const AudioObjectID mic = machine.audio().addDevice([] {
      sim::SimAudioDevice device;
      device.uid = "A";
      device.name = "A";
      return device;
    }());
    AppDelegate app(machine.platform());
    machine.application().run(0, nullptr, app);
    machine.runLoop().runPending();
    const size_t told = machine.notifications().titles().size();
    machine.hotKeys().reportUnavailable();
    machine.runLoop().runPending();
    if (!storedOn) {
      app.performAction("pushToTalkOn");
      machine.runLoop().runPending();
    }
    EXPECT_FALSE(app.pushToTalkEnabled());
    EXPECT_EQ(app.items().pushToTalkItem->state(), kOffState);
    EXPECT_EQ(app.items().pushToTalkOffItem->state(), kOnState);
    EXPECT_EQ(machine.defaults().boolForKey("PushToTalk"), storedOn) << "the stored choice is left as it was";
    const Texts titles = machine.notifications().titles();
    EXPECT_EQ(Texts(titles.begin() + static_cast<std::ptrdiff_t>(told), titles.end()), Texts{kRefused});
    const std::string newest = app.eventLog().logTexts[0];
    EXPECT_EQ(newest.substr(0, newest.rfind(" - ")), "Push-to-talk Unavailable Here");
    machine.hotKeys().press(kPushToTalk);
    machine.runLoop().runPending();
    EXPECT_EQ(machine.audio().device(mic)->mute, 1u);
    machine.audio().waitForListenersIdle();
  }
}

TEST_F(PushToTalk, QuitDuringAHoldLeavesTheLockToTheNextStart) {
  const auto ids = startWith({true});
  press();
  perform("stop");
  EXPECT_EQ(mutes(ids), (Mutes{0}));
  EXPECT_EQ(sim.defaults().deviceUnlockedForUid("A"), false);
  // A release that comes after the quit changes nothing.
  sim.hotKeys().release(kPushToTalk);
  settle();
  EXPECT_EQ(mutes(ids), (Mutes{0}));
}

}  // namespace
}  // namespace hushgate::test

#include <string>
#include <vector>

#include "app/build_settings.h"
#include "engine/audio_device.h"
#include "engine/channel_volumes.h"
#include "engine/level_listeners.h"
#include "tests/unit/app_fixture.h"
#include "tests/unit/next_start.h"

namespace hushgate::test {
namespace {

using Lifecycle = AppFixture;

// A first start with one microphone: every step that reaches the platform, in
// order, from the hot keys to the first tick.
TEST_F(Lifecycle, StartUpRunsItsStepsInOrder) {
  sim.defaults().erase("DataVersion");
  addMicrophone("mic-a", "Desk mic");
  start();
  const std::vector<std::string> steps = sim.calls().linesStartingWith({
      "hotKeys.",
      "defaults.get DataVersion",
      "defaults.set DataVersion",
      "defaults.get Sound",
      "defaults.set Sound",
      "defaults.get AutoLock",
      "defaults.set AutoLock",
      "defaults.get AutoStart",
      "defaults.set AutoStart",
      "alerts.runModal",
      "notifications.",
      "dateFormatters.make",
      "dateFormatter.setDateStyle",
      "dateFormatter.setTimeStyle",
      "statusBar.",
      "statusItem.",
      "bundle.imageNamed",
      "distributed.",
      "loginItems.",
      "audio.addListener 1 dev#",
      "audio.get 1 dev#",
      "defaults.get Log image 0",
      "runLoop.performAfterDelay",
  });
  const std::vector<std::string> expected = {
      "hotKeys.register 37 0x1100",
      "hotKeys.register 32 0x1100",
      "hotKeys.installHandler",
      // The migration of a first start, then the About box.
      "defaults.get DataVersion",
      "defaults.set Sound",
      "defaults.set AutoStart",
      "defaults.set AutoLock",
      "defaults.set DataVersion",
      "alerts.runModal",
      "notifications.setDelegate",
      "dateFormatters.make",
      "dateFormatter.setDateStyle 1",
      "dateFormatter.setTimeStyle 2",
      "dateFormatters.make",
      "dateFormatter.setDateStyle 1",
      "dateFormatter.setTimeStyle 0",
      "statusBar.statusItemWithLength -1",
      "statusItem.setHighlightMode 1",
      "bundle.imageNamed Status blank",
      "bundle.imageNamed Status lock",
      "bundle.imageNamed Status alert",
      "bundle.imageNamed Status open",
      "bundle.imageNamed Icon info",
      "statusItem.setImage Status blank",
      "statusItem.setToolTip Hushgate",
      "statusItem.setMenu",
      "defaults.get AutoLock",
      "defaults.set AutoLock",
      "distributed.addObserver com.apple.screenIsLocked",
      "distributed.addObserver com.apple.screenIsUnlocked",
      "distributed.addObserver com.apple.screensaver.didstart",
      "distributed.addObserver com.apple.screensaver.didstop",
      "defaults.get Sound",
      "defaults.set Sound",
      "defaults.get AutoStart",
      "defaults.set AutoStart",
      "loginItems.set " + build::loginItemBundleIdentifier + " 0",
      "audio.addListener 1 dev#",
      "audio.get 1 dev#",
      "defaults.get Log image 0",
      "notifications.deliver All microphones are locked",
      // The first tick: the icon, then the next tick's request.
      "statusItem.setImage Status lock",
      "runLoop.performAfterDelay",
  };
  EXPECT_EQ(steps, expected);
}

TEST_F(Lifecycle, StartUpLeavesEverythingItCreatedInPlace) {
  sim.defaults().erase("DataVersion");
  bool statusItemDuringAbout = true;
  sim.alerts().setWhileShowing([&](const Alert&) { statusItemDuringAbout = sim.statusBar().item() != nullptr; });
  start();
  EXPECT_FALSE(statusItemDuringAbout) << "the About box comes before the status item";
  EXPECT_TRUE(delegate->startupFinished());
  EXPECT_EQ(appDelegate.load(), delegate.get());
  EXPECT_EQ(sim.notifications().delegate(), delegate.get());

  ASSERT_EQ(sim.statusBar().items().size(), 1u);
  const sim::SimStatusItem& item = *sim.statusBar().item();
  EXPECT_EQ(item.length(), kVariableStatusItemLength);
  EXPECT_TRUE(item.highlightMode());
  EXPECT_EQ(item.toolTip(), "Hushgate");
  EXPECT_EQ(item.menu(), delegate->statusMenu());
  ASSERT_FALSE(item.imageHistory().empty());
  EXPECT_EQ(item.imageHistory().front(), delegate->images().statusBlankImage);

  const StatusImages& images = delegate->images();
  const std::vector<std::pair<const Image*, std::string>> named = {{images.statusBlankImage, "Status blank"},
                                                                   {images.statusLockImage, "Status lock"},
                                                                   {images.statusAlertImage, "Status alert"},
                                                                   {images.statusOpenImage, "Status open"},
                                                                   {images.iconInfoImage, "Icon info"}};
  for (const auto& [image, name] : named) {
    SCOPED_TRACE(name);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->name(), name);
    EXPECT_TRUE(image->isTemplate());
    EXPECT_EQ(sim.bundle().imageRequests(name), 1);
  }

  for (const auto& observation : sim.distributedCenter().observations()) {
    EXPECT_EQ(observation.observer, delegate.get());
    EXPECT_EQ(observation.behavior, NotificationSuspensionBehavior::DeliverImmediately);
  }
  int deviceListListeners = 0;
  int remutedListeners = 0;
  int levelRestoredListeners = 0;
  for (const auto& registration : sim.audio().registrations()) {
    if (registration.object != kAudioObjectSystemObject) continue;
    EXPECT_EQ(registration.clientData, delegate.get());
    if (registration.address == kDevicesAddress) {
      EXPECT_EQ(registration.proc, &onDeviceListChanged);
      ++deviceListListeners;
    } else if (registration.address == kLevelRestoredAddress) {
      EXPECT_EQ(registration.proc, &onLevelRestored);
      ++levelRestoredListeners;
    } else {
      EXPECT_EQ(registration.address, kRemutedAddress);
      EXPECT_EQ(registration.proc, &onRemuted);
      ++remutedListeners;
    }
  }
  EXPECT_EQ(deviceListListeners, 1);
  EXPECT_EQ(remutedListeners, 1);
  EXPECT_EQ(levelRestoredListeners, 1);

  const auto pending = sim.runLoop().pendingDelayed();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].target, delegate.get());
  EXPECT_GT(pending[0].delay, 0.25);
  EXPECT_LE(pending[0].delay, 0.75);
  EXPECT_EQ(pending[0].modes, (std::vector<std::string>{kRunLoopCommonModes, kDefaultRunLoopMode}));
}

TEST_F(Lifecycle, StartUpSummary) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, bool>> micsUnlocked;
    std::string title;
    std::string log;
    const Image* StatusImages::*image;
  };
  const std::vector<Case> cases = {
      {"no microphone",
       {},
       "No lockable microphones connected",
       "No Lockable Microphones",
       &StatusImages::statusAlertImage},
      {"mixed",
       {{"mic-a", false}, {"mic-b", true}},
       "Some microphones are unlocked",
       "Some Microphones Unlocked",
       &StatusImages::statusOpenImage},
      {"none locked",
       {{"mic-a", true}, {"mic-b", true}},
       "All microphones are unlocked",
       "All Microphones Unlocked",
       &StatusImages::statusOpenImage},
      {"all locked",
       {{"mic-a", false}, {"mic-b", false}},
       "All microphones are locked",
       "All Microphones Locked",
       &StatusImages::statusLockImage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::SimPlatform machine;
    machine.defaults().preset("DataVersion", DefaultsValue{std::string("2.0")});
    machine.defaults().preset("Sound", DefaultsValue{true});
    for (const auto& [uid, unlocked] : c.micsUnlocked) {
      machine.defaults().presetDeviceUnlocked(uid, unlocked);
      machine.audio().addDevice({.uid = uid, .name = uid});
    }
    AppDelegate app(machine.platform());
    machine.application().run(0, nullptr, app);
    machine.runLoop().runPending();

    ASSERT_EQ(machine.notifications().delivered().size(), 1u);
    EXPECT_EQ(machine.notifications().delivered()[0].notification.title, c.title);
    EXPECT_EQ(machine.notifications().delivered()[0].notification.soundName, std::nullopt);
    const std::string& entry = app.eventLog().logTexts[0];
    EXPECT_TRUE(entry.starts_with(c.log + " - ")) << entry;
    EXPECT_EQ(app.eventLog().logImages[0], app.images().*c.image);
    EXPECT_EQ(app.eventLog().logTexts[1], "");
    machine.audio().waitForListenersIdle();
  }
}

// The log's save: every slot's text, then its kind.
std::vector<std::string> logSaveLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < LogCapacity; ++i) {
    lines.push_back("defaults.set Log event " + std::to_string(i));
    lines.push_back("defaults.set Log image " + std::to_string(i));
  }
  return lines;
}

TEST_F(Lifecycle, QuitSequence) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, bool>> micsUnlocked;
    bool mutedByOthers;
    bool announces;
  };
  const std::vector<Case> cases = {
      {"all locked", {{"mic-a", false}, {"mic-b", false}}, false, true},
      {"mixed", {{"mic-a", false}, {"mic-b", true}}, false, true},
      {"none locked: no notification, still unmuted", {{"mic-a", true}, {"mic-b", true}}, false, false},
      {"no microphone counts as mixed", {}, false, true},
      {"unlocked but muted by another client", {{"mic-a", true}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::SimPlatform machine;
    machine.defaults().preset("DataVersion", DefaultsValue{std::string("2.0")});
    std::vector<AudioObjectID> mics;
    for (const auto& [uid, unlocked] : c.micsUnlocked) {
      machine.defaults().presetDeviceUnlocked(uid, unlocked);
      mics.push_back(machine.audio().addDevice({.uid = uid, .name = uid}));
    }
    AppDelegate app(machine.platform());
    machine.application().run(0, nullptr, app);
    machine.runLoop().runPending();
    if (c.mutedByOthers) {
      for (AudioObjectID mic : mics) machine.audio().setMute(mic, 1);
      machine.runLoop().runPending();
    }
    const auto lockedFlags = [&app] {
      std::vector<bool> flags;
      for (const Microphone& microphone : app.microphones()) flags.push_back(microphone.locked);
      return flags;
    };
    const std::vector<bool> lockedBefore = lockedFlags();
    const size_t memoryWritesBefore = machine.defaults().deviceWriteLog().size();
    machine.calls().clear();

    app.performAction("stop");

    std::vector<std::string> expected = {"runLoop.cancelPerforms", "distributed.removeObserver"};
    for (AudioObjectID mic : mics) expected.push_back("audio.set " + std::to_string(mic) + " mute 0");
    // The announcement stores the log with its new entry; quit then saves it once more.
    const std::vector<std::string> save = logSaveLines();
    if (c.announces) {
      expected.push_back("notifications.deliver All microphones are unlocked");
      expected.insert(expected.end(), save.begin(), save.end());
    }
    expected.insert(expected.end(), save.begin(), save.end());
    expected.push_back("application.terminate");
    EXPECT_EQ(machine.calls().linesStartingWith(
                  {"runLoop.", "distributed.", "audio.set", "notifications.", "defaults.set", "application."}),
              expected);

    for (AudioObjectID mic : mics) EXPECT_EQ(machine.audio().device(mic)->mute, 0u) << mic;
    EXPECT_TRUE(machine.application().terminated());
    EXPECT_TRUE(machine.runLoop().pendingDelayed().empty());
    for (const std::string& name : {kScreenIsLockedNotification, kScreenIsUnlockedNotification,
                                    kScreensaverDidStartNotification, kScreensaverDidStopNotification})
      EXPECT_EQ(machine.distributedCenter().activeObserverCount(name), 0) << name;
    EXPECT_EQ(lockedFlags(), lockedBefore);
    EXPECT_EQ(machine.defaults().deviceWriteLog().size(), memoryWritesBefore);
    if (c.announces) {
      EXPECT_TRUE(app.eventLog().logTexts[0].starts_with("All Microphones Unlocked - "));
    }
    auto saved = machine.defaults().values().find("Log event 0");
    ASSERT_NE(saved, machine.defaults().values().end());
    EXPECT_EQ(std::get<std::string>(saved->second), app.eventLog().logTexts[0]);
    machine.audio().waitForListenersIdle();
  }
}

TEST_F(Lifecycle, TheNextStartLocksTheSameMicrophonesAgain) {
  const AudioObjectID a = addMicrophone("mic-a", "Desk mic");
  const AudioObjectID b = addMicrophone("mic-b", "Headset");
  start();
  perform("lockOff_01");
  ASSERT_EQ(sim.audio().device(b)->mute, 0u);
  perform("stop");
  EXPECT_EQ(sim.audio().device(a)->mute, 0u);
  sim.audio().waitForListenersIdle();

  NextStart next(sim.defaults());
  next.sim.audio().addDevice({.uid = "mic-a", .name = "Desk mic"});
  next.sim.audio().addDevice({.uid = "mic-b", .name = "Headset"});
  next.start();
  const MicrophoneList& microphones = next.delegate->microphones();
  ASSERT_EQ(microphones.size(), 2u);
  EXPECT_TRUE(microphones[0].locked);
  EXPECT_FALSE(microphones[1].locked);
  EXPECT_EQ(next.sim.audio().device(microphones[0].deviceId)->mute, 1u);
  EXPECT_EQ(next.sim.audio().device(microphones[1].deviceId)->mute, 0u);
  EXPECT_EQ(next.sim.notifications().titles().back(), "Some microphones are unlocked");
}

}  // namespace
}  // namespace hushgate::test

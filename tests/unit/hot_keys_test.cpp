#include <optional>
#include <string>
#include <vector>

#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

constexpr uint32_t kSignature = fourCharCode("halv");
constexpr uint32_t kControlCommand = kCmdKey | kControlKey;

using HotKeys = AppFixture;

TEST_F(HotKeys, RegisteredFirstWithTheProgramsSignature) {
  start();
  const auto& registrations = sim.hotKeys().registrations();
  ASSERT_EQ(registrations.size(), 2u);
  struct Expected {
    uint32_t keyCode;
    uint32_t id;
  };
  const Expected expected[] = {{37, 37}, {32, 32}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(registrations[i].keyCode, expected[i].keyCode);
    EXPECT_EQ(registrations[i].modifiers, 0x1100u);
    EXPECT_EQ(registrations[i].id.signature, kSignature);
    EXPECT_EQ(registrations[i].id.id, expected[i].id);
  }
  EXPECT_EQ(sim.hotKeys().handlerCount(), 1);

  // Nothing of start-up comes before them but the application handing over.
  const std::vector<std::string> lines = sim.calls().lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"application.run", "hotKeys.register 37 0x1100", "hotKeys.register 32 0x1100",
                                      "hotKeys.installHandler"}));
}

// A key tool (XTEST: xdotool, an on-screen keyboard) may lock, but opens the
// microphones only where the user lets key tools do so.
TEST_F(HotKeys, HandlerActsOnTheIdAndOnWhoTypedIt) {
  struct Case {
    const char* label;
    std::optional<EventHotKeyID> id;
    LockSummary after;
    bool fromKeyTool = false;
    std::optional<bool> keyToolsSetting = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"id 32 unlocks all", EventHotKeyID{kSignature, 32}, NoneLocked},
      {"id 37 locks all", EventHotKeyID{kSignature, 37}, AllLocked},
      {"the signature is not compared", EventHotKeyID{fourCharCode("othr"), 37}, AllLocked},
      {"another id does nothing", EventHotKeyID{kSignature, 33}, Mixed},
      {"an unreadable id does nothing", std::nullopt, Mixed},
      {"a key tool's 32 does nothing", EventHotKeyID{kSignature, 32}, Mixed, true},
      {"a key tool's 32, key tools not allowed", EventHotKeyID{kSignature, 32}, Mixed, true, false},
      {"a key tool's 32, key tools allowed", EventHotKeyID{kSignature, 32}, NoneLocked, true, true},
      {"a key tool's 37 locks all", EventHotKeyID{kSignature, 37}, AllLocked, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::SimPlatform machine;
    machine.defaults().preset("DataVersion", DefaultsValue{std::string("2.0")});
    if (c.keyToolsSetting) machine.defaults().preset("PushToTalkFromKeyTools", DefaultsValue{*c.keyToolsSetting});
    machine.defaults().presetDeviceUnlocked("mic-b", true);
    machine.audio().addDevice({.uid = "mic-a", .name = "Desk mic"});
    machine.audio().addDevice({.uid = "mic-b", .name = "Headset"});
    AppDelegate app(machine.platform());
    machine.application().run(0, nullptr, app);
    machine.runLoop().runPending();
    ASSERT_EQ(app.microphones().lockAllState(), Mixed);

    EXPECT_EQ(app.hotKeyHandler(HotKeyPressedEvent{c.id, c.fromKeyTool}), kNoErr);
    machine.runLoop().runPending();
    EXPECT_EQ(app.microphones().lockAllState(), c.after);
    machine.audio().waitForListenersIdle();
  }
}

TEST_F(HotKeys, NamedForTheDesktopsListOfShortcuts) {
  start();
  EXPECT_EQ(sim.hotKeys().descriptionOf({kSignature, 37}), "Lock All");
  EXPECT_EQ(sim.hotKeys().descriptionOf({kSignature, 32}), "Unlock All");
}

TEST_F(HotKeys, NoHotKeysAtAllIsSaidInTheLogWithoutANotification) {
  addMicrophone("mic-a", "Desk mic");
  start();
  const size_t notificationsBefore = notificationTitles().size();
  const std::string summary = logEntry(0);
  sim.hotKeys().reportUnavailable();
  settle();
  EXPECT_EQ(logEntry(0), "No hot keys here: bind \"hushgatectl toggle\" in the desktop's keyboard settings");
  EXPECT_EQ(logEntry(1), summary);
  EXPECT_EQ(notificationTitles().size(), notificationsBefore);
  EXPECT_EQ(delegate->microphones().lockAllState(), AllLocked);
}

TEST_F(HotKeys, LockAllWhenAllAreLockedChangesNothing) {
  const AudioObjectID a = addMicrophone("mic-a", "Desk mic");
  const AudioObjectID b = addMicrophone("mic-b", "Headset");
  start();
  ASSERT_EQ(delegate->microphones().lockAllState(), AllLocked);
  const auto logBefore = delegate->eventLog().logTexts;
  const size_t notificationsBefore = notificationTitles().size();
  const int defaultsWritesBefore = sim.defaults().writeCount();
  const int audioWritesBefore = sim.audio().writes(a) + sim.audio().writes(b);

  EXPECT_EQ(sim.hotKeys().pressKeys(kVK_ANSI_L, kControlCommand), kNoErr);
  settle();
  EXPECT_EQ(delegate->eventLog().logTexts, logBefore);
  EXPECT_EQ(notificationTitles().size(), notificationsBefore);
  EXPECT_EQ(sim.defaults().writeCount(), defaultsWritesBefore);
  EXPECT_EQ(sim.audio().writes(a) + sim.audio().writes(b), audioWritesBefore);
}

TEST_F(HotKeys, UnlockAllWithoutMicrophonesSaysSo) {
  start();
  const size_t notificationsBefore = notificationTitles().size();
  EXPECT_EQ(sim.hotKeys().pressKeys(kVK_ANSI_U, kControlCommand), kNoErr);
  settle();
  ASSERT_EQ(notificationTitles().size(), notificationsBefore + 1);
  EXPECT_EQ(notificationTitles().back(), "No lockable microphones connected");
  EXPECT_EQ(logEntry(0), "No Lockable Microphones");
  EXPECT_EQ(delegate->eventLog().logImages[0], delegate->images().statusAlertImage);
  EXPECT_EQ(logEntry(1), "No Lockable Microphones") << "the start-up summary stays below it";
}

// The About box of a first start is modal and comes before the table, the log
// and the formatters exist; both keys pressed then must be ignored.
TEST_F(HotKeys, PressesDuringStartUpAreIgnored) {
  sim.defaults().erase("DataVersion");
  sim.defaults().preset("Log event 0", DefaultsValue{std::string("Kept entry - 12/17/26, 9:00:00 AM")});
  sim.defaults().preset("Log image 0", DefaultsValue{std::string("lock")});
  sim.defaults().presetDeviceUnlocked("mic-a", true);
  const AudioObjectID mic = addMicrophone("mic-a", "Desk mic");
  std::vector<std::optional<OSStatus>> statuses;
  size_t notificationsDuringAbout = 99;
  int logWritesDuringAbout = -1;
  sim.alerts().setWhileShowing([&](const Alert&) {
    statuses.push_back(sim.hotKeys().pressKeys(kVK_ANSI_L, kControlCommand));
    statuses.push_back(sim.hotKeys().pressKeys(kVK_ANSI_U, kControlCommand));
    notificationsDuringAbout = sim.notifications().delivered().size();
    logWritesDuringAbout = 0;
    for (const auto& [key, value] : sim.defaults().writeLog())
      if (key.starts_with("Log ")) ++logWritesDuringAbout;
  });
  start();
  ASSERT_EQ(sim.alerts().alerts().size(), 1u);
  EXPECT_EQ(statuses, (std::vector<std::optional<OSStatus>>{kNoErr, kNoErr}));
  EXPECT_EQ(notificationsDuringAbout, 0u);
  EXPECT_EQ(logWritesDuringAbout, 0);

  EXPECT_EQ(notificationTitles(), std::vector<std::string>{"All microphones are unlocked"});
  EXPECT_EQ(sim.audio().device(mic)->mute, 0u);
  EXPECT_EQ(logEntry(1), "Kept entry");
}

}  // namespace
}  // namespace hushgate::test

#include <optional>
#include <string>
#include <vector>

#include "app/build_settings.h"
#include "tests/unit/app_fixture.h"
#include "tests/unit/next_start.h"

namespace hushgate::test {
namespace {

std::optional<bool> storedBool(const sim::SimUserDefaults& defaults, const std::string& key) {
  auto found = defaults.values().find(key);
  if (found == defaults.values().end()) return std::nullopt;
  if (const bool* flag = std::get_if<bool>(&found->second)) return *flag;
  return std::nullopt;
}

std::optional<std::string> storedString(const sim::SimUserDefaults& defaults, const std::string& key) {
  auto found = defaults.values().find(key);
  if (found == defaults.values().end()) return std::nullopt;
  if (const std::string* text = std::get_if<std::string>(&found->second)) return *text;
  return std::nullopt;
}

int writesOf(const sim::SimUserDefaults& defaults, const std::string& key) {
  int count = 0;
  for (const auto& [written, value] : defaults.writeLog())
    if (written == key) ++count;
  return count;
}

using Preferences = AppFixture;

TEST_F(Preferences, DataVersionMigration) {
  struct Case {
    const char* label;
    std::optional<DefaultsValue> stored;
    std::string running;
    std::optional<bool> soundBefore, autoStartBefore, autoLockBefore;
    bool sound, autoStart, autoLock;
    bool about;
  };
  const std::vector<Case> cases = {
      {"first start", std::nullopt, "2.0", std::nullopt, std::nullopt, std::nullopt, true, false, true, true},
      {"0.0 climbs every rung", "0.0", "2.0", false, true, false, true, false, true, true},
      {"1.0 keeps Sound and AutoStart", "1.0", "2.0", false, true, false, false, true, true, true},
      {"1.1 sets AutoLock only", "1.1", "2.0", false, true, false, false, true, true, true},
      {"1.2 under a later version", "1.2", "2.0", false, true, false, false, true, false, true},
      {"not a rung", "1.1.0", "2.0", false, true, false, false, true, false, true},
      {"same version", "2.0", "2.0", false, true, false, false, true, false, false},
      {"same version on a rung", "1.0", "1.0", false, true, false, false, true, true, false},
      {"versions differ only in case", "2.0A", "2.0a", true, false, true, true, false, true, true},
      // A stored value that is no version text is not a missing one: no rung, no reset.
      {"not a text", DefaultsValue{true}, "2.0", false, true, false, false, true, false, true},
      {"neither text nor boolean", DefaultsValue{OtherValue{}}, "2.0", false, true, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::SimPlatform machine;
    sim::SimUserDefaults& defaults = machine.defaults();
    if (c.stored) defaults.preset("DataVersion", *c.stored);
    if (c.soundBefore) defaults.preset("Sound", DefaultsValue{*c.soundBefore});
    if (c.autoStartBefore) defaults.preset("AutoStart", DefaultsValue{*c.autoStartBefore});
    if (c.autoLockBefore) defaults.preset("AutoLock", DefaultsValue{*c.autoLockBefore});
    machine.bundle().setInfoValue("CFBundleShortVersionString", c.running);
    AppDelegate app(machine.platform());
    machine.application().run(0, nullptr, app);
    machine.runLoop().runPending();

    EXPECT_EQ(storedBool(defaults, "Sound"), c.sound);
    EXPECT_EQ(storedBool(defaults, "AutoStart"), c.autoStart);
    EXPECT_EQ(storedBool(defaults, "AutoLock"), c.autoLock);
    EXPECT_EQ(storedString(defaults, "DataVersion"), c.running);
    EXPECT_EQ(writesOf(defaults, "DataVersion"), 1);
    EXPECT_EQ(machine.alerts().alerts().size(), c.about ? 1u : 0u);
    // The setters loaded what the migration left.
    EXPECT_EQ(app.soundEnabled(), c.sound);
    EXPECT_EQ(app.autolockEnabled(), c.autoLock);
    EXPECT_EQ(app.items().soundItem->state(), c.sound ? kOnState : kOffState);
    EXPECT_EQ(app.items().autolockItem->state(), c.autoLock ? kOnState : kOffState);
    EXPECT_EQ(app.items().autoStartItem->state(), c.autoStart ? kOnState : kOffState);
    ASSERT_FALSE(machine.loginItems().calls().empty());
    EXPECT_EQ(machine.loginItems().calls().back(), std::pair(build::loginItemBundleIdentifier, c.autoStart));
    machine.audio().waitForListenersIdle();
  }
}

TEST_F(Preferences, AnUpgradeShowsAboutOnceAcrossStarts) {
  sim.defaults().preset("DataVersion", DefaultsValue{std::string("1.2")});
  sim.defaults().preset("Sound", DefaultsValue{false});
  start();
  EXPECT_EQ(sim.alerts().alerts().size(), 1u);
  EXPECT_EQ(storedString(sim.defaults(), "DataVersion"), "2.0");
  perform("stop");
  sim.audio().waitForListenersIdle();

  NextStart next(sim.defaults());
  next.start();
  EXPECT_EQ(next.sim.alerts().alerts().size(), 0u);
  EXPECT_EQ(storedString(next.sim.defaults(), "DataVersion"), "2.0");
  EXPECT_EQ(writesOf(next.sim.defaults(), "DataVersion"), 1);
  EXPECT_EQ(storedBool(next.sim.defaults(), "Sound"), false);
}

enum class Setting { Sound, Autolock, AutoStart };

TEST_F(Preferences, EveryChoiceSetsItemsKeyAndFlagAgain) {
  start();
  struct Case {
    std::string action;
    std::string opposite;
    Setting setting;
    bool on;
  };
  const std::vector<Case> cases = {
      {"soundOn", "soundOff", Setting::Sound, true},
      {"soundOff", "soundOn", Setting::Sound, false},
      {"autolockOn", "autolockOff", Setting::Autolock, true},
      {"autolockOff", "autolockOn", Setting::Autolock, false},
      {"autoStartOn", "autoStartOff", Setting::AutoStart, true},
      {"autoStartOff", "autoStartOn", Setting::AutoStart, false},
  };
  const StatusMenuItems& it = delegate->items();
  struct Target {
    MenuItem* parent;
    MenuItem* onItem;
    MenuItem* offItem;
    std::string key;
  };
  auto target = [&](Setting setting) {
    switch (setting) {
      case Setting::Sound:
        return Target{it.soundItem, it.soundOnItem, it.soundOffItem, "Sound"};
      case Setting::Autolock:
        return Target{it.autolockItem, it.autolockOnItem, it.autolockOffItem, "AutoLock"};
      case Setting::AutoStart:
        break;
    }
    return Target{it.autoStartItem, it.autoStartOnItem, it.autoStartOffItem, "AutoStart"};
  };
  auto states = [&](Setting setting) {
    const Target t = target(setting);
    return std::vector<int>{t.parent->state(), t.onItem->state(), t.offItem->state()};
  };
  const std::vector<Setting> all = {Setting::Sound, Setting::Autolock, Setting::AutoStart};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // Start from the other value, then choose twice: the second choice repeats
    // everything although nothing differs.
    perform(c.opposite);
    std::vector<std::vector<int>> othersBefore;
    for (Setting s : all)
      if (s != c.setting) othersBefore.push_back(states(s));
    const Target t = target(c.setting);
    const int keyWritesBefore = writesOf(sim.defaults(), t.key);
    const size_t loginCallsBefore = sim.loginItems().calls().size();

    perform(c.action);
    perform(c.action);

    const int on = c.on ? kOnState : kOffState;
    const int off = c.on ? kOffState : kOnState;
    EXPECT_EQ(states(c.setting), (std::vector<int>{on, on, off}));
    EXPECT_EQ(storedBool(sim.defaults(), t.key), c.on);
    EXPECT_EQ(writesOf(sim.defaults(), t.key), keyWritesBefore + 2);
    if (c.setting == Setting::Sound) {
      EXPECT_EQ(delegate->soundEnabled(), c.on);
    }
    if (c.setting == Setting::Autolock) {
      EXPECT_EQ(delegate->autolockEnabled(), c.on);
    }
    const auto& login = sim.loginItems().calls();
    if (c.setting == Setting::AutoStart) {
      ASSERT_EQ(login.size(), loginCallsBefore + 2);
      EXPECT_EQ(login[login.size() - 2], std::pair(build::loginItemBundleIdentifier, c.on));
      EXPECT_EQ(login.back(), std::pair(build::loginItemBundleIdentifier, c.on));
    } else {
      EXPECT_EQ(login.size(), loginCallsBefore);
    }
    std::vector<std::vector<int>> othersAfter;
    for (Setting s : all)
      if (s != c.setting) othersAfter.push_back(states(s));
    EXPECT_EQ(othersAfter, othersBefore);
  }
}

TEST_F(Preferences, AccessSoundFollowsTheSoundSetting) {
  sim.defaults().presetDeviceUnlocked("mic-a", true);
  const AudioObjectID mic = addMicrophone("mic-a", "Desk mic");
  start();
  struct Case {
    std::string action;
    std::optional<std::string> sound;
  };
  for (const Case& c : {Case{"soundOn", kUserNotificationDefaultSoundName}, Case{"soundOff", std::nullopt}}) {
    SCOPED_TRACE(c.action);
    perform(c.action);
    sim.audio().setRunning(mic, true);
    settle();
    const UserNotification accessed = sim.notifications().delivered().back().notification;
    EXPECT_EQ(accessed.title, "'Desk mic' is accessed");
    EXPECT_EQ(accessed.soundName, c.sound);
    // The end of an access is never loud, whatever the setting.
    sim.audio().setRunning(mic, false);
    settle();
    const UserNotification ended = sim.notifications().delivered().back().notification;
    EXPECT_EQ(ended.title, "'Desk mic' is off");
    EXPECT_EQ(ended.soundName, std::nullopt);
  }
}

}  // namespace
}  // namespace hushgate::test

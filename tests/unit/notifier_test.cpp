#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

class NotifierTest : public AppFixture {
 protected:
  MenuItem* logRow(int i) const { return delegate->statusMenu()->itemWithTag(logRowTagBase + i); }
  const sim::SimUserNotificationCenter::Delivered& lastBanner() { return sim.notifications().delivered().back(); }
  std::size_t bannerCount() { return sim.notifications().delivered().size(); }
  std::size_t logWrites() {
    std::size_t count = 0;
    for (const auto& [key, value] : sim.defaults().writeLog()) count += key.rfind("Log ", 0) == 0 ? 1 : 0;
    return count;
  }
  // Another client unmutes the device; the program mutes it again.
  void unmuteFromOutside(AudioObjectID id) {
    sim.audio().setMute(id, 0);
    settle();
  }
};

TEST_F(NotifierTest, TitleGivesABannerAndLogTextAnEntryAndTheRowsAreAlwaysRedrawn) {
  struct Case {
    std::optional<std::string> title, log;
  };
  const Case cases[] = {
      {"Banner only", std::nullopt},
      {std::nullopt, "Entry only"},
      {"Both", "Both logged"},
      {std::nullopt, std::nullopt},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.value_or("<none>") + " / " + c.log.value_or("<none>"));
    // A marker entry stamped just before midnight; the day then changes with no
    // tick, so only a redraw of the rows can bring its date back.
    sim.clock().setLocalTime(2026, 12, 18, 23, 59, 59);
    delegate->notifyPopup(std::nullopt, "Marker", false, delegate->images().statusLockImage);
    ASSERT_EQ(logRow(0)->title(), "Marker - Today, 11:59:59 PM");
    sim.clock().advance(2.0);

    const auto textsBefore = delegate->eventLog().logTexts;
    const std::size_t bannersBefore = bannerCount();
    const std::size_t writesBefore = logWrites();
    delegate->notifyPopup(c.title, c.log, false, delegate->images().statusAlertImage);

    EXPECT_EQ(bannerCount(), bannersBefore + (c.title ? 1 : 0));
    if (c.title) {
      EXPECT_EQ(lastBanner().notification.title, *c.title);
    }
    if (c.log) {
      EXPECT_EQ(delegate->eventLog().logTexts[0], *c.log + " - 12/19/26, 12:00:01 AM");
      EXPECT_EQ(delegate->eventLog().logImages[0], delegate->images().statusAlertImage);
      EXPECT_EQ(sim.defaults().stringForKey("Log event 0"), *c.log + " - 12/19/26, 12:00:01 AM");
      EXPECT_EQ(sim.defaults().stringForKey("Log image 0"), "alert");
      EXPECT_EQ(logRow(0)->title(), *c.log + " - Today, 12:00:01 AM");
      EXPECT_EQ(logRow(1)->title(), "Marker - 12/18/26, 11:59:59 PM");
    } else {
      EXPECT_EQ(delegate->eventLog().logTexts, textsBefore);
      EXPECT_EQ(logWrites(), writesBefore);
      EXPECT_EQ(logRow(0)->title(), "Marker - 12/18/26, 11:59:59 PM");
    }
  }
}

TEST_F(NotifierTest, SoundOnlyWhenAskedForAndTheSettingIsOn) {
  struct Case {
    bool setting, asked, sound;
  };
  const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  start();
  for (const Case& c : cases) {
    delegate->setSound(c.setting);
    delegate->notifyPopup("Sound case", std::nullopt, c.asked, nullptr);
    const UserNotification& banner = lastBanner().notification;
    EXPECT_EQ(banner.soundName, c.sound ? std::optional(kUserNotificationDefaultSoundName) : std::nullopt)
        << "setting " << c.setting << ", asked " << c.asked;
  }
}

TEST_F(NotifierTest, BannerCarriesTheBundleNameReadAtEachUseAndIsAlwaysPresented) {
  start();
  delegate->notifyPopup("First", std::nullopt, false, nullptr);
  sim.bundle().setInfoValue("CFBundleName", "Quiet %@ Gate");
  delegate->notifyPopup("Second", std::nullopt, false, nullptr);
  const auto& delivered = sim.notifications().delivered();
  ASSERT_GE(delivered.size(), 2u);
  EXPECT_EQ(delivered[delivered.size() - 2].notification.informativeText, "Hushgate");
  EXPECT_EQ(delivered.back().notification.informativeText, "Quiet %@ Gate");
  for (const auto& entry : delivered) EXPECT_EQ(entry.presented, std::optional(true)) << entry.notification.title;
}

// Which microphones exist at start and which of them the unlock memory keeps
// unlocked decide the summary.
struct SummaryCase {
  const char* label;
  std::vector<bool> unlocked;  // one microphone per entry
  const char* title;
  const char* log;
  const char* image;
};

void PrintTo(const SummaryCase& c, std::ostream* out) { *out << c.label; }

class NotifierStartupSummary : public NotifierTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(NotifierStartupSummary, IsAnnouncedSilentlyWithItsLogTextAndImage) {
  const SummaryCase& c = GetParam();
  sim.defaults().preset("Sound", DefaultsValue{true});
  for (std::size_t i = 0; i < c.unlocked.size(); ++i) {
    const std::string uid = "mic-" + std::to_string(i);
    addMicrophone(uid, "Mic " + std::to_string(i));
    if (c.unlocked[i]) sim.defaults().presetDeviceUnlocked(uid, true);
  }
  start();
  ASSERT_TRUE(delegate->soundEnabled());
  ASSERT_EQ(bannerCount(), 1u);
  EXPECT_EQ(lastBanner().notification.title, c.title);
  EXPECT_EQ(lastBanner().notification.soundName, std::nullopt);
  EXPECT_EQ(logEntry(0), c.log);
  ASSERT_NE(delegate->eventLog().logImages[0], nullptr);
  EXPECT_EQ(delegate->eventLog().logImages[0]->name(), c.image);
  EXPECT_EQ(logEntry(1), "");
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, NotifierStartupSummary,
    ::testing::Values(
        SummaryCase{"NoMicrophone", {}, "No lockable microphones connected", "No Lockable Microphones", "Status alert"},
        SummaryCase{
            "Mixed", {true, false}, "Some microphones are unlocked", "Some Microphones Unlocked", "Status open"},
        SummaryCase{
            "NoneLocked", {true, true}, "All microphones are unlocked", "All Microphones Unlocked", "Status open"},
        SummaryCase{
            "AllLocked", {false, false}, "All microphones are locked", "All Microphones Locked", "Status lock"}),
    [](const auto& info) { return std::string(info.param.label); });

// Unmutes of a locked microphone at these offsets from the first, and how many
// of them are announced.
struct ThrottleCase {
  const char* label;
  std::vector<double> offsets;
  std::size_t announced;
};

void PrintTo(const ThrottleCase& c, std::ostream* out) { *out << c.label; }

class NotifierDenialThrottle : public NotifierTest, public ::testing::WithParamInterface<ThrottleCase> {};

TEST_P(NotifierDenialThrottle, CountsThreeSecondsFromTheLastAnnouncedDenial) {
  const ThrottleCase& c = GetParam();
  sim.defaults().preset("Sound", DefaultsValue{true});
  const AudioObjectID mic = addMicrophone("mic-a", "Desk mic");
  start();
  const std::size_t before = bannerCount();
  const double first = sim.clock().now();
  for (double offset : c.offsets) {
    sim.runLoop().advanceTo(first + offset);
    unmuteFromOutside(mic);
    EXPECT_EQ(sim.audio().device(mic)->mute, 1u) << "muted again at +" << offset;
  }
  const std::string text = "'Desk mic' was denied access.";
  ASSERT_EQ(bannerCount(), before + c.announced);
  for (std::size_t i = before; i < bannerCount(); ++i) {
    const UserNotification& banner = sim.notifications().delivered()[i].notification;
    EXPECT_EQ(banner.title, text);
    EXPECT_EQ(banner.soundName, std::optional(kUserNotificationDefaultSoundName));
  }
  for (std::size_t slot = 0; slot < c.announced; ++slot) {
    EXPECT_EQ(logEntry(static_cast<int>(slot)), text);
    EXPECT_EQ(delegate->eventLog().logImages[slot], delegate->images().statusAlertImage);
  }
  EXPECT_NE(logEntry(static_cast<int>(c.announced)), text);
}

INSTANTIATE_TEST_SUITE_P(Gaps, NotifierDenialThrottle,
                         ::testing::Values(ThrottleCase{"Single", {0.0}, 1}, ThrottleCase{"After2_9s", {0.0, 2.9}, 1},
                                           ThrottleCase{"After3_0s", {0.0, 3.0}, 1},
                                           ThrottleCase{"After3_1s", {0.0, 3.1}, 2},
                                           // A dropped denial does not restart the window.
                                           ThrottleCase{"DroppedOneDoesNotCount", {0.0, 2.9, 3.1}, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(NotifierTest, DenialsOfTwoMicrophonesAtOnceAreBothAnnounced) {
  const AudioObjectID a = addMicrophone("mic-a", "Desk mic");
  const AudioObjectID b = addMicrophone("mic-b", "Headset");
  start();
  const std::size_t before = bannerCount();
  sim.audio().setMute(a, 0);
  sim.audio().setMute(b, 0);
  settle();
  std::vector<std::string> titles = notificationTitles();
  titles.erase(titles.begin(), titles.begin() + static_cast<long>(before));
  EXPECT_EQ(titles, (std::vector<std::string>{"'Desk mic' was denied access.", "'Headset' was denied access."}));
  EXPECT_EQ(sim.audio().device(a)->mute, 1u);
  EXPECT_EQ(sim.audio().device(b)->mute, 1u);
}

TEST_F(NotifierTest, ADeviceNameIsNeverReadAsAFormat) {
  const std::string name = "%@ %s %n 100%";
  const std::string quoted = "'" + name + "'";
  const AudioObjectID mic = addMicrophone("odd", name);
  sim.defaults().presetDeviceUnlocked("odd", true);
  start();
  EXPECT_EQ(delegate->items().lockAllItem->title(), "Lock " + quoted);

  sim.audio().setRunning(mic, true);
  settle();
  sim.audio().setRunning(mic, false);
  settle();
  perform("lockOnAll");
  unmuteFromOutside(mic);
  perform("lockOffAll");

  std::vector<std::string> titles = notificationTitles();
  EXPECT_EQ(titles, (std::vector<std::string>{"All microphones are unlocked", quoted + " is accessed",
                                              quoted + " is off", quoted + " was denied access."}));
  const std::vector<std::string> newestFirst = {quoted + " Unlocked", quoted + " was denied access.",
                                                quoted + " Locked",   quoted + " Off",
                                                quoted + " Accessed", "All Microphones Unlocked"};
  for (std::size_t i = 0; i < newestFirst.size(); ++i) EXPECT_EQ(logEntry(static_cast<int>(i)), newestFirst[i]);
  EXPECT_EQ(logRow(0)->title(), quoted + " Unlocked - Today, 10:00:00 AM");
  EXPECT_EQ(sim.defaults().stringForKey("Log event 0"), quoted + " Unlocked - 12/18/26, 10:00:00 AM");
}

}  // namespace
}  // namespace hushgate::test

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

enum class Kind { Lock, Open, Alert };
enum class Step { StartRunning, StopRunning, ChangeVolume, Lock, Unlock };

struct Popup {
  std::string title;
  bool sound = false;
};
struct Entry {
  std::string text;
  Kind kind = Kind::Open;
};

struct Transition {
  const char* name;
  bool inputOnly;
  bool startsLocked;
  std::vector<Step> before;
  std::vector<Step> act;
  std::vector<Popup> popups;
  std::vector<Entry> log;
  AccessState after;
};

void PrintTo(const Transition& transition, std::ostream* os) { *os << transition.name; }

class AccessDetection : public AppFixture, public ::testing::WithParamInterface<Transition> {
 protected:
  const Image* image(Kind kind) const {
    const StatusImages& images = delegate->images();
    switch (kind) {
      case Kind::Lock:
        return images.statusLockImage;
      case Kind::Open:
        return images.statusOpenImage;
      case Kind::Alert:
        return images.statusAlertImage;
    }
    return nullptr;
  }

  void run(Step step) {
    switch (step) {
      case Step::StartRunning:
        sim.audio().setRunning(mic_, true);
        break;
      case Step::StopRunning:
        sim.audio().setRunning(mic_, false);
        break;
      case Step::ChangeVolume:
        volume_ += 0.1f;
        sim.audio().setVolume(mic_, 1, volume_);
        break;
      case Step::Lock:
        perform("lockOn__00");
        break;
      case Step::Unlock:
        perform("lockOff_00");
        break;
    }
    settle();
  }

  AudioObjectID mic_ = 0;
  float volume_ = 0.5f;
};

TEST_P(AccessDetection, AnnouncesEachTransitionOnce) {
  const Transition& c = GetParam();
  sim.defaults().preset("Sound", DefaultsValue{true});
  mic_ = addMicrophone("desk", "Desk mic", c.inputOnly);
  sim.defaults().presetDeviceUnlocked("desk", !c.startsLocked);
  start();
  for (Step step : c.before) run(step);

  markAnnouncements();
  for (Step step : c.act) run(step);

  std::vector<UserNotification> delivered = notificationsSinceMark();
  ASSERT_EQ(delivered.size(), c.popups.size());
  for (std::size_t i = 0; i < delivered.size(); ++i) {
    EXPECT_EQ(delivered[i].title, c.popups[i].title);
    EXPECT_EQ(delivered[i].soundName,
              c.popups[i].sound ? std::optional(kUserNotificationDefaultSoundName) : std::nullopt)
        << delivered[i].title;
  }
  std::vector<LoggedEvent> expected;
  for (const Entry& entry : c.log) expected.push_back({entry.text, image(entry.kind)});
  EXPECT_EQ(logSinceMark(), expected);
  EXPECT_EQ(delegate->microphones()[0].accessState, c.after);

  // Nothing changed since: a further walk over the rows stays quiet.
  markAnnouncements();
  delegate->checkAccess();
  EXPECT_TRUE(notificationsSinceMark().empty());
  EXPECT_TRUE(logSinceMark().empty());
  EXPECT_EQ(delegate->microphones()[0].accessState, c.after);
}

const Popup kAccessed{"'Desk mic' is accessed", true};
const Popup kOff{"'Desk mic' is off", false};
const Entry kAccessedEntry{"'Desk mic' Accessed", Kind::Alert};
const Entry kOffEntry{"'Desk mic' Off", Kind::Open};
const Entry kLockedEntry{"'Desk mic' Locked", Kind::Lock};
const Entry kUnlockedEntry{"'Desk mic' Unlocked", Kind::Open};

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Rows, AccessDetection,
    ::testing::Values(
        Transition{
            "InputOnlyStartsRecording", true, false, {}, {S::StartRunning}, {kAccessed}, {kAccessedEntry}, AccessInUse},
        Transition{"InputOnlyStopsRecording",
                   true,
                   false,
                   {S::StartRunning},
                   {S::StopRunning},
                   {kOff},
                   {kOffEntry},
                   AccessUnlocked},
        Transition{"InputOnlyLockedWhileIdle", true, false, {}, {S::Lock}, {}, {kLockedEntry}, AccessLocked},
        Transition{
            "InputOnlyLockedWhileInUse", true, false, {S::StartRunning}, {S::Lock}, {}, {kLockedEntry}, AccessLocked},
        Transition{"InputOnlyUnlockedWhileIdle", true, true, {}, {S::Unlock}, {}, {kUnlockedEntry}, AccessUnlocked},
        Transition{"InputOnlyUnlockedWhileRecording",
                   true,
                   true,
                   {S::StartRunning},
                   {S::Unlock},
                   {kAccessed},
                   {kUnlockedEntry, kAccessedEntry},
                   AccessInUse},
        Transition{"InputOnlyRecordingWhileLocked", true, true, {}, {S::StartRunning}, {}, {}, AccessLocked},
        Transition{"InputOnlyVolumeChangeIsNoAccess", true, false, {}, {S::ChangeVolume}, {}, {}, AccessUnlocked},
        Transition{"LimitedVolumeChange",
                   false,
                   false,
                   {S::StartRunning},
                   {S::ChangeVolume},
                   {kAccessed},
                   {kAccessedEntry},
                   AccessInUse},
        Transition{"LimitedOutputUseWhileIdle", false, false, {}, {S::StartRunning}, {}, {}, AccessUnlocked},
        Transition{"LimitedStaysInUseWhileRunning",
                   false,
                   false,
                   {S::StartRunning, S::ChangeVolume},
                   {S::ChangeVolume},
                   {},
                   {},
                   AccessInUse},
        Transition{"LimitedInUseUntilStopped",
                   false,
                   false,
                   {S::StartRunning, S::ChangeVolume},
                   {S::StopRunning},
                   {kOff},
                   {kOffEntry},
                   AccessUnlocked},
        Transition{"LimitedUnlockedWhileRunning",
                   false,
                   true,
                   {S::StartRunning, S::ChangeVolume},
                   {S::Unlock},
                   {},
                   {kUnlockedEntry},
                   AccessUnlocked},
        Transition{"LimitedLockedWhileInUse",
                   false,
                   false,
                   {S::StartRunning, S::ChangeVolume},
                   {S::Lock},
                   {},
                   {kLockedEntry},
                   AccessLocked},
        Transition{"LimitedVolumeChangeWhileLocked", false, true, {}, {S::ChangeVolume}, {}, {}, AccessLocked}),
    [](const ::testing::TestParamInfo<Transition>& info) { return std::string(info.param.name); });

using AccessDetectionRows = AppFixture;

TEST_F(AccessDetectionRows, LimitedVolumeChangeBecomesTheNewBaseline) {
  const AudioObjectID mic = addMicrophone("desk", "Desk mic", false);
  sim.defaults().presetDeviceUnlocked("desk", true);
  start();
  sim.audio().setRunning(mic, true);
  sim.audio().setVolume(mic, 1, 0.8f);
  settle();
  EXPECT_EQ(delegate->microphones()[0].accessState, AccessInUse);
  EXPECT_DOUBLE_EQ(delegate->microphones()[0].savedVolume, 0.8f);
}

TEST_F(AccessDetectionRows, AccessIsSilentWithTheSoundSettingOff) {
  sim.defaults().preset("Sound", DefaultsValue{false});
  const AudioObjectID mic = addMicrophone("desk", "Desk mic");
  sim.defaults().presetDeviceUnlocked("desk", true);
  start();
  markAnnouncements();
  sim.audio().setRunning(mic, true);
  settle();
  std::vector<UserNotification> delivered = notificationsSinceMark();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].title, "'Desk mic' is accessed");
  EXPECT_EQ(delivered[0].soundName, std::nullopt);
}

TEST_F(AccessDetectionRows, RowsAreAnnouncedInRowOrderWithinOneWalk) {
  const AudioObjectID a = addMicrophone("a", "Alpha");
  const AudioObjectID b = addMicrophone("b", "Beta");
  sim.defaults().presetDeviceUnlocked("a", true);
  sim.defaults().presetDeviceUnlocked("b", true);
  start();
  markAnnouncements();
  sim.audio().setRunning(b, true);
  sim.audio().setRunning(a, true);
  settle();
  EXPECT_EQ(notificationTitlesSinceMark(), (std::vector<std::string>{"'Alpha' is accessed", "'Beta' is accessed"}));
  EXPECT_EQ(logTextsSinceMark(), (std::vector<std::string>{"'Alpha' Accessed", "'Beta' Accessed"}));
}

TEST_F(AccessDetectionRows, EmptyTableOnlyRefreshesTheClock) {
  start();
  sim.clock().advance(12.0);
  markAnnouncements();
  const std::size_t callsBefore = sim.calls().size();
  delegate->checkAccess();
  EXPECT_DOUBLE_EQ(delegate->clock().clockNow, sim.clock().now());
  EXPECT_TRUE(notificationsSinceMark().empty());
  EXPECT_TRUE(logSinceMark().empty());
  std::vector<std::string> lines = sim.calls().lines();
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(callsBefore));
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("hostClock.", 0), 0u) << line;
}

}  // namespace
}  // namespace hushgate::test

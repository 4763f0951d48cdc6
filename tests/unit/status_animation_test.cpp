#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

enum class Icon { Blank, Lock, Alert, Open };

class StatusAnimation : public AppFixture {
 protected:
  const Image* image(Icon icon) const {
    const StatusImages& images = delegate->images();
    switch (icon) {
      case Icon::Blank:
        return images.statusBlankImage;
      case Icon::Lock:
        return images.statusLockImage;
      case Icon::Alert:
        return images.statusAlertImage;
      case Icon::Open:
        return images.statusOpenImage;
    }
    return nullptr;
  }

  // Input-only microphones "A", "B" ... with the given lock flags.
  std::vector<AudioObjectID> startWith(const std::vector<bool>& locked) {
    const std::vector<AudioObjectID> ids = addLetteredMicrophones(locked);
    start();
    return ids;
  }

  const Image* icon() const { return delegate->statusItem()->image(); }
  const sim::SimStatusItem& statusItem() const {
    return static_cast<const sim::SimStatusItem&>(*delegate->statusItem());
  }
  std::vector<const Image*> iconsSince(std::size_t mark) const {
    const auto& history = statusItem().imageHistory();
    return {history.begin() + static_cast<std::ptrdiff_t>(mark), history.end()};
  }
  std::vector<const Image*> images(std::initializer_list<Icon> icons) const {
    std::vector<const Image*> result;
    for (Icon i : icons) result.push_back(image(i));
    return result;
  }

  void expectOneTickPending() {
    const auto pending = sim.runLoop().pendingDelayed();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].target, delegate.get());
    EXPECT_EQ(pending[0].modes, (std::vector<std::string>{kRunLoopCommonModes, kDefaultRunLoopMode}));
    EXPECT_GT(pending[0].delay, 0.25);
    EXPECT_LE(pending[0].delay, 0.75 + 1e-9);
    // Every tick is due on the half-second grid of the uptime clock.
    EXPECT_NEAR(std::remainder(pending[0].due, 0.5), 0.0, 1e-6) << pending[0].due;
  }
};

struct DelayCase {
  double startsAt;
  double delay;
};

class TickDelay : public StatusAnimation, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(TickDelay, TheFirstTickFallsOnTheNextHalfSecondMoreThanAQuarterAway) {
  sim.clock().advanceTo(GetParam().startsAt);
  start();
  expectOneTickPending();
  EXPECT_NEAR(sim.runLoop().pendingDelayed()[0].delay, GetParam().delay, 1e-6);
  for (int tick = 0; tick < 6; ++tick) {
    SCOPED_TRACE(tick);
    ASSERT_TRUE(sim.runLoop().fireNextDelayed());
    expectOneTickPending();
    EXPECT_NEAR(sim.runLoop().pendingDelayed()[0].delay, 0.5, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, TickDelay,
                         ::testing::Values(DelayCase{5100.1, 0.4}, DelayCase{5100.3, 0.7}, DelayCase{5100.25, 0.75}));

TEST_F(StatusAnimation, ALateTickDrawsItsSlotAndFallsBackOntoTheGrid) {
  sim::SimAudioDevice broken;
  broken.uid = "broken";
  broken.name = "Broken";
  broken.muteBehaviour = sim::MuteBehaviour::Missing;
  const AudioObjectID brokenId = sim.audio().addDevice(broken);
  const std::vector<AudioObjectID> ids = startWith({false});
  sim.audio().setRunning(ids[0], true);
  sim.runLoop().advanceTo(5020.2);
  // The discovery pass this starts blocks the main thread for 0.5 s, past the
  // tick due at 5020.5; that tick runs at 5020.7 and must still show the dark phase.
  sim.audio().markChanged(brokenId);
  sim.runLoop().runPending();
  ASSERT_NEAR(sim.clock().now(), 5020.7, 1e-9);
  const std::size_t mark = statusItem().imageHistory().size();
  ASSERT_TRUE(sim.runLoop().fireNextDelayed());
  EXPECT_EQ(iconsSince(mark), images({Icon::Blank}));
  expectOneTickPending();
  EXPECT_NEAR(sim.runLoop().pendingDelayed()[0].due, 5021.0, 1e-6);
}

TEST_F(StatusAnimation, AnInUseRowBlinksInPhaseForAsLongAsItLasts) {
  const std::vector<AudioObjectID> ids = startWith({false});
  sim.audio().setRunning(ids[0], true);
  settle();
  const struct {
    double at;
    Icon icon;
  } phases[] = {{5010.0, Icon::Alert}, {5010.2, Icon::Alert}, {5010.3, Icon::Blank}, {5010.5, Icon::Blank},
                {5010.7, Icon::Blank}, {5010.8, Icon::Alert}, {5070.0, Icon::Alert}, {5070.5, Icon::Blank}};
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.at);
    sim.runLoop().advanceTo(phase.at);
    EXPECT_TRUE(delegate->syncImages());
    EXPECT_EQ(icon(), image(phase.icon));
  }
  sim.audio().setRunning(ids[0], false);
  settle();
  sim.runLoop().advanceBy(0.5);
  EXPECT_EQ(icon(), image(Icon::Open));
  EXPECT_FALSE(delegate->syncImages());
}

struct QuietCase {
  const char* name;
  std::vector<bool> locked;
  Icon icon;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class QuietIcon : public StatusAnimation, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietIcon, ShowsTheLockSummaryAndIsSetOnlyWhenItChanges) {
  startWith(GetParam().locked);
  sim.runLoop().advanceBy(5.0);
  EXPECT_FALSE(delegate->syncImages());
  EXPECT_EQ(icon(), image(GetParam().icon));
  // The blank image of start-up, then the one chosen image, however many ticks ran.
  EXPECT_EQ(statusItem().imageHistory(), (std::vector<const Image*>{image(Icon::Blank), image(GetParam().icon)}));
}

INSTANTIATE_TEST_SUITE_P(Cases, QuietIcon,
                         ::testing::Values(QuietCase{"NoMicrophone", {}, Icon::Open},
                                           QuietCase{"AllLocked", {true, true}, Icon::Lock},
                                           QuietCase{"OneOfTwoUnlocked", {true, false}, Icon::Open},
                                           QuietCase{"NoneLocked", {false, false}, Icon::Open}),
                         [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

TEST_F(StatusAnimation, ADenialBlinksForThreeSecondsAndNoLonger) {
  const std::vector<AudioObjectID> ids = startWith({true, true});
  sim.runLoop().advanceTo(5010.0);
  sim.audio().setMute(ids[1], 0);
  settle();
  ASSERT_DOUBLE_EQ(delegate->microphones()[1].lastAlertTime, 5010.0);
  const std::size_t mark = statusItem().imageHistory().size();
  sim.runLoop().advanceTo(5012.5);
  EXPECT_TRUE(delegate->syncImages());
  // Exactly 3.0 s after the alert the row is quiet again.
  sim.runLoop().advanceTo(5013.0);
  EXPECT_FALSE(delegate->syncImages());
  sim.runLoop().advanceTo(5016.0);
  EXPECT_EQ(iconsSince(mark), images({Icon::Blank, Icon::Alert, Icon::Blank, Icon::Alert, Icon::Blank, Icon::Lock}));
}

// A microphone past the thirty rows has no entry of its own, but its denial
// blinks the icon as a row's does.
TEST_F(StatusAnimation, ADenialPastTheRowsBlinksTheIcon) {
  const std::vector<AudioObjectID> ids = startWith(std::vector<bool>(MicrophoneCapacity + 1, true));
  ASSERT_EQ((delegate->microphones().size() - MicrophoneCapacity), 1u);
  sim.runLoop().advanceTo(5010.0);
  sim.audio().setMute(ids.back(), 0);
  settle();
  EXPECT_EQ(sim.audio().device(ids.back())->mute, 1u);
  const std::size_t mark = statusItem().imageHistory().size();
  sim.runLoop().advanceTo(5012.5);
  EXPECT_TRUE(delegate->syncImages());
  sim.runLoop().advanceTo(5013.0);
  EXPECT_FALSE(delegate->syncImages());
  sim.runLoop().advanceTo(5016.0);
  EXPECT_EQ(iconsSince(mark), images({Icon::Blank, Icon::Alert, Icon::Blank, Icon::Alert, Icon::Blank, Icon::Lock}));
}

TEST_F(StatusAnimation, RowImagesFollowTheIconOnlyWhileTheMenuIsOpen) {
  const std::vector<AudioObjectID> ids = startWith({true, false, false});
  sim.audio().setRunning(ids[2], true);
  settle();
  const StatusMenuItems& items = delegate->items();
  const auto rowImages = [&] {
    return std::vector<const Image*>{items.micItems[0]->image(), items.micItems[1]->image(),
                                     items.micItems[2]->image()};
  };
  sim.runLoop().advanceTo(5010.0);
  EXPECT_EQ(rowImages(), (std::vector<const Image*>{nullptr, nullptr, nullptr}));

  delegate->menuWillOpen(*delegate->statusMenu());
  EXPECT_EQ(rowImages(), images({Icon::Lock, Icon::Open, Icon::Alert}));
  sim.runLoop().advanceTo(5010.5);
  EXPECT_EQ(rowImages(), images({Icon::Lock, Icon::Open, Icon::Blank}));
  EXPECT_EQ(icon(), image(Icon::Blank));

  delegate->menuDidClose(*delegate->statusMenu());
  sim.runLoop().advanceTo(5011.0);
  EXPECT_EQ(icon(), image(Icon::Alert));
  EXPECT_EQ(rowImages(), images({Icon::Lock, Icon::Open, Icon::Blank}));

  // Opening again corrects the rows at once; the tick goes on as one request.
  perform("lockOn__01");
  delegate->menuWillOpen(*delegate->statusMenu());
  EXPECT_EQ(rowImages(), images({Icon::Lock, Icon::Lock, Icon::Alert}));
  expectOneTickPending();
}

}  // namespace
}  // namespace hushgate::test

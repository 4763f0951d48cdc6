// The guard's bookkeeping on hand-built infos: no server. What the real servers do
// with its writes is in pulse_audio_hardware_test and pulse_reconnect_test.
#include "platform/linux/pulse/new_source_guard.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace hushgate::pulse {
namespace {

SourceSnapshot source(uint32_t index, const std::string& name, bool mute = false, bool monitor = false) {
  SourceSnapshot info;
  info.index = index;
  info.name = name;
  info.mute = mute;
  info.isMonitor = monitor;
  return info;
}

struct AnnouncedCase {
  const char* name;
  bool gone;
  SourceSnapshot before;  // what the server said of it just before the guard's mute
  bool keptMuted;         // still the guard's once its mute is answered
  bool released;          // unmuted again once its mute is answered
};

void PrintTo(const AnnouncedCase& c, std::ostream* os) { *os << c.name; }

class Announced : public ::testing::TestWithParam<AnnouncedCase> {};

TEST_P(Announced, TheInfoBeforeTheMuteDecidesAndTheReleaseWaitsForTheAnswer) {
  const AnnouncedCase& c = GetParam();
  NewSourceGuard guard;
  guard.setRule({true, {"open_mic"}});
  ASSERT_TRUE(guard.mutesAnnounced(7));
  guard.infoBeforeMute(7, c.gone ? nullptr : &c.before);
  // Nothing goes out before the server answered the mute: a "0" sent while its
  // "1" is still being applied can be dropped as matching the old state.
  EXPECT_EQ(guard.releaseDue(), c.released);
  EXPECT_EQ(guard.muteAnswered(7, true), c.released);
  EXPECT_EQ(guard.inCharge(7), c.keptMuted);
  EXPECT_FALSE(guard.releaseDue());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Announced,
    ::testing::Values(AnnouncedCase{"AMicrophoneTheRuleLocks", false, source(7, "new_mic"), true, false},
                      AnnouncedCase{"AMicrophoneTheRuleLeavesOpen", false, source(7, "open_mic"), false, true},
                      AnnouncedCase{"AMonitor", false, source(7, "sink.monitor", false, true), false, true},
                      AnnouncedCase{"ASourceThatCameMuted", false, source(7, "open_mic", true), false, false},
                      AnnouncedCase{"ASourceGoneBeforeItsInfo", true, {}, false, false}),
    [](const ::testing::TestParamInfo<AnnouncedCase>& info) { return std::string(info.param.name); });

TEST(NewSourceGuard, ARuleReleasesOnlyWhatIsStillTheGuards) {
  NewSourceGuard guard;
  guard.setRule({true, {}});
  for (uint32_t index : {1u, 2u, 3u, 4u}) {
    ASSERT_TRUE(guard.mutesAnnounced(index));
    const SourceSnapshot before = source(index, "mic_" + std::to_string(index));
    guard.infoBeforeMute(index, &before);
  }
  EXPECT_FALSE(guard.muteAnswered(1, true));
  EXPECT_FALSE(guard.muteAnswered(2, true));
  guard.claimed(2);                            // the program wrote its mute itself
  EXPECT_FALSE(guard.muteAnswered(3, false));  // the server refused the mute

  // Answered: released at once. Unanswered: when its answer comes.
  EXPECT_EQ(guard.setRule({}), std::vector<uint32_t>{1});
  EXPECT_TRUE(guard.releaseDue());
  EXPECT_TRUE(guard.muteAnswered(4, true));
  EXPECT_FALSE(guard.releaseDue());
  for (uint32_t index : {1u, 2u, 3u, 4u}) EXPECT_FALSE(guard.inCharge(index)) << index;
}

TEST(NewSourceGuard, ANewServersListIsMutedUnderTheRule) {
  NewSourceGuard guard;
  EXPECT_FALSE(guard.mutesListed(source(1, "mic")));  // no rule yet
  EXPECT_FALSE(guard.mutesAnnounced(1));
  guard.setRule({true, {"open_mic"}});
  EXPECT_TRUE(guard.mutesListed(source(1, "mic")));
  EXPECT_FALSE(guard.mutesListed(source(2, "open_mic")));
  EXPECT_FALSE(guard.mutesListed(source(3, "mic.monitor", false, true)));
  EXPECT_FALSE(guard.mutesListed(source(4, "muted_mic", true)));
  // A listed source's UID is known already: a rule that opens it releases it
  // once the mute is answered.
  EXPECT_FALSE(guard.muteAnswered(1, true));
  EXPECT_EQ(guard.setRule({true, {"mic"}}), std::vector<uint32_t>{1});
  guard.reset();
  EXPECT_FALSE(guard.inCharge(1));
  EXPECT_EQ(guard.rule(), (NewDeviceRule{true, {"mic"}}));
}

}  // namespace
}  // namespace hushgate::pulse

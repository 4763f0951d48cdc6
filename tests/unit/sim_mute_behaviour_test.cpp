#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "platform/sim/sim_audio_hardware.h"

namespace hushgate::sim {
namespace {

constexpr AudioObjectPropertyAddress kMute{kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput, 0};

std::optional<uint32_t> readMute(SimAudioHardware& audio, AudioObjectID id) {
  AudioPropertyValue value;
  if (audio.getPropertyData(id, kMute, value) != kAudioNoError) return std::nullopt;
  return std::get<uint32_t>(value);
}

// One flip-and-restore attempt as the lockability test makes it.
bool flipAndRestore(SimAudioHardware& audio, AudioObjectID id) {
  auto before = readMute(audio, id);
  if (!before) return false;
  uint32_t m = *before;
  audio.setPropertyData(id, kMute, uint32_t{m == 1 ? 0u : 1u});
  auto flipped = readMute(audio, id);
  audio.setPropertyData(id, kMute, uint32_t{m == 0 ? 0u : 1u});
  auto restored = readMute(audio, id);
  return flipped == 1 - m && restored == m;
}

struct BehaviourCase {
  std::string label;
  MuteBehaviour behaviour;
  // Attempt (1-based) of five that first succeeds; 0 for none.
  int passingAttempt;
  int writesAfterFiveAttemptsOrPass;
};

class SimMuteBehaviourTest : public testing::TestWithParam<BehaviourCase> {};

TEST_P(SimMuteBehaviourTest, FlipAndRestoreAttempts) {
  const auto& c = GetParam();
  CallRecord record;
  SimAudioHardware audio(record);
  AudioObjectID id = audio.addDevice({.uid = "mic", .muteBehaviour = c.behaviour, .mute = 0});

  int passed = 0;
  for (int attempt = 1; attempt <= 5 && passed == 0; ++attempt) {
    if (flipAndRestore(audio, id)) passed = attempt;
  }
  EXPECT_EQ(passed, c.passingAttempt);
  EXPECT_EQ(audio.muteWrites(id), c.writesAfterFiveAttemptsOrPass);
}

INSTANTIATE_TEST_SUITE_P(Behaviours, SimMuteBehaviourTest,
                         testing::Values(BehaviourCase{"Normal", MuteBehaviour::Normal, 1, 2},
                                         BehaviourCase{"Missing", MuteBehaviour::Missing, 0, 0},
                                         BehaviourCase{"IgnoresWrites", MuteBehaviour::IgnoresWrites, 0, 10},
                                         BehaviourCase{"ReportsTwo", MuteBehaviour::ReportsTwo, 0, 10},
                                         BehaviourCase{"PassesOnThirdAttempt", MuteBehaviour::PassesOnThirdAttempt, 3,
                                                       6}),
                         [](const testing::TestParamInfo<BehaviourCase>& info) { return info.param.label; });

TEST(SimMuteBehaviourWritesTest, MissingControlRefusesWritesAndIgnoringOneAcceptsThem) {
  CallRecord record;
  SimAudioHardware audio(record);
  AudioObjectID missing = audio.addDevice({.muteBehaviour = MuteBehaviour::Missing});
  AudioObjectID ignoring = audio.addDevice({.muteBehaviour = MuteBehaviour::IgnoresWrites, .mute = 1});
  EXPECT_NE(audio.setPropertyData(missing, kMute, uint32_t{1}), kAudioNoError);
  EXPECT_EQ(audio.setPropertyData(ignoring, kMute, uint32_t{0}), kAudioNoError);
  EXPECT_EQ(readMute(audio, ignoring), 1u);
  EXPECT_EQ(readMute(audio, missing), std::nullopt);
}

std::atomic<int> racedMuteEvents{0};

OSStatus countMuteEvent(AudioObjectID, uint32_t, const AudioObjectPropertyAddress*, void*) {
  ++racedMuteEvents;
  return 0;
}

// A device raced by another client: each mute takes and is undone before it
// can be read, both changes are reported, and once the race is over a mute
// sticks. The new-device rule's mute is undone too.
TEST(SimMuteBehaviourWritesTest, ARacedDeviceUndoesEachMuteAndReportsBothChanges) {
  CallRecord record;
  SimAudioHardware audio(record);
  audio.setNewDeviceRule({true, {}});
  const AudioObjectID raced = audio.addDevice({.uid = "raced", .racedMutes = 2});
  EXPECT_EQ(readMute(audio, raced), 0u);
  racedMuteEvents = 0;
  ASSERT_EQ(audio.addPropertyListener(raced, kMute, countMuteEvent, nullptr), kAudioNoError);
  for (int write = 0; write < 2; ++write) {
    EXPECT_EQ(audio.setPropertyData(raced, kMute, uint32_t{1}), kAudioNoError);
    EXPECT_EQ(readMute(audio, raced), 0u);
  }
  EXPECT_EQ(audio.setPropertyData(raced, kMute, uint32_t{1}), kAudioNoError);
  EXPECT_EQ(readMute(audio, raced), 1u);
  audio.waitForListenersIdle();
  EXPECT_EQ(racedMuteEvents.load(), 5);
}

}  // namespace
}  // namespace hushgate::sim

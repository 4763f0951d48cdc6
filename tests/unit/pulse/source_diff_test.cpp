// Which listeners a change between two infos of one source concerns.
#include "platform/linux/pulse/source_diff.h"

#include <gtest/gtest.h>
#include <pulse/volume.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/pulse/source_info_builder.h"

namespace hushgate::pulse {
namespace {

// One row of the table: change alters a builder that starts out equal to the other one, and
// expected is the whole answer, compared in order. The text in what becomes part of the test's
// name, so it takes only letters, digits and underscores and must be unique in the table.
struct DiffCase {
  const char* what;
  std::function<void(InfoBuilder&)> change;
  std::vector<AudioObjectPropertyAddress> expected;
};

class SourceDiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(SourceDiffTest, ReportsExactlyWhatChanged) {
  InfoBuilder before;
  // Both start at half volume, not at the builder's default of full scale, so a row can move a
  // channel without meeting the clamp at 1.0.
  before.ports(kTwoPorts, 0).volumes({PA_VOLUME_NORM / 2, PA_VOLUME_NORM / 2});
  InfoBuilder after;
  after.ports(kTwoPorts, 0).volumes({PA_VOLUME_NORM / 2, PA_VOLUME_NORM / 2});
  GetParam().change(after);
  EXPECT_EQ(SourceDiff::changes(before.snapshot(), after.snapshot()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceDiffTest,
    ::testing::Values(
        DiffCase{"nothing", [](InfoBuilder&) {}, {}},
        DiffCase{"mute", [](InfoBuilder& i) { i.mute(true); }, {{kAudioDevicePropertyMute, kInput, 0}}},
        DiffCase{"first_channel",
                 [](InfoBuilder& i) {
                   // Element 1 falls from 0.5 to 0.25 and the average at element 0 from 0.5 to
                   // 0.375, so both addresses are expected.
                   i.volumes({PA_VOLUME_NORM / 4, PA_VOLUME_NORM / 2});
                 },
                 {{kAudioDevicePropertyVolumeScalar, kInput, 0}, {kAudioDevicePropertyVolumeScalar, kInput, 1}}},
        DiffCase{"second_channel_only_moves_the_average",
                 [](InfoBuilder& i) {
                   // The average falls to 0.375 here too, but the first channel stays at 0.5, and
                   // the second has no element of its own to report.
                   i.volumes({PA_VOLUME_NORM / 2, PA_VOLUME_NORM / 4});
                 },
                 {{kAudioDevicePropertyVolumeScalar, kInput, 0}}},
        DiffCase{"volume_gone",
                 [](InfoBuilder& i) { i.volumes({}); },
                 {{kAudioDevicePropertyVolumeScalar, kInput, 0}, {kAudioDevicePropertyVolumeScalar, kInput, 1}}},
        DiffCase{"port_switch",
                 [](InfoBuilder& i) { i.ports(kTwoPorts, 1); },
                 {{kAudioDevicePropertyDataSource, kInput, 0}}},
        DiffCase{"port_lost_its_activity",
                 [](InfoBuilder& i) { i.ports(kTwoPorts, -1); },
                 {{kAudioDevicePropertyDataSource, kInput, 0}}},
        DiffCase{"port_list",
                 [](InfoBuilder& i) { i.ports({kTwoPorts[0]}, 0); },
                 {{kAudioDevicePropertyDeviceHasChanged, kInput, 0}}},
        DiffCase{"port_renamed",
                 [](InfoBuilder& i) {
                   // Port name, count and active position stay the same; only the description
                   // differs, which counts as a change of the device, not of the data source.
                   i.ports({{"analog-input-mic", "Headset"}, kTwoPorts[1]}, 0);
                 },
                 {{kAudioDevicePropertyDeviceHasChanged, kInput, 0}}},
        DiffCase{"description",
                 [](InfoBuilder& i) { i.description("Renamed"); },
                 {{kAudioDevicePropertyDeviceHasChanged, kInput, 0}}},
        DiffCase{"mute_and_port",
                 [](InfoBuilder& i) {
                   i.mute(true);
                   i.ports(kTwoPorts, 1);
                 },
                 {{kAudioDevicePropertyMute, kInput, 0}, {kAudioDevicePropertyDataSource, kInput, 0}}}),
    [](const auto& info) { return std::string(info.param.what); });

// 2.0 and 3.0 both read as 1.0 after the clamp, so the diff has to go by the scalars, not by the
// raw volumes.
TEST(SourceDiff, AVolumeAboveFullScaleThatStaysAboveIsNoChange) {
  const SourceSnapshot before = InfoBuilder().volumes({PA_VOLUME_NORM * 2, PA_VOLUME_NORM * 2}).snapshot();
  const SourceSnapshot after = InfoBuilder().volumes({PA_VOLUME_NORM * 3, PA_VOLUME_NORM * 3}).snapshot();
  EXPECT_TRUE(SourceDiff::changes(before, after).empty());
}

}  // namespace
}  // namespace hushgate::pulse

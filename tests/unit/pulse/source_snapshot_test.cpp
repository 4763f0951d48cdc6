// A source's info as the pulse thread keeps it, from hand-built infos.
#include "platform/linux/pulse/source_snapshot.h"

#include <gtest/gtest.h>
#include <pulse/def.h>
#include <pulse/proplist.h>
#include <pulse/volume.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/unit/pulse/source_info_builder.h"

namespace hushgate::pulse {
namespace {

TEST(SourceSnapshot, CopiesTheInfoAndMapsTheActivePortByItsPosition) {
  // The builder is gone at the end of this line, so the checks below also need the snapshot to own
  // its strings and ports.
  const SourceSnapshot snapshot = InfoBuilder().ports(kTwoPorts, 1).snapshot();
  EXPECT_EQ(snapshot.index, 7u);
  EXPECT_EQ(snapshot.name, "alsa_input.usb-mic");
  EXPECT_EQ(snapshot.description, "USB Mic");
  EXPECT_FALSE(snapshot.isMonitor);
  ASSERT_EQ(snapshot.ports.size(), 2u);
  // Position 1 gives id 2, although the builder's active port is a copy whose address is not in
  // the port array.
  EXPECT_EQ(snapshot.activePort, 2u);
  EXPECT_EQ(snapshot.serial, "");
}

TEST(SourceSnapshot, TakesTheServersSerialWhereItGivesOne) {
  pa_source_info info{};
  // A bare info is used because the builder sets no property list; it has to be marked as no
  // monitor by hand.
  info.monitor_of_sink = PA_INVALID_INDEX;
  info.proplist = pa_proplist_new();
  pa_proplist_sets(info.proplist, "object.serial", "4711");
  EXPECT_EQ(SourceSnapshot::fromInfo(info).serial, "4711");
  // The info does not own the list, so the test frees it, and only after fromInfo has read it.
  pa_proplist_free(info.proplist);
}

TEST(SourceSnapshot, HasNoActivePortWithoutPortsOrWithoutAnActiveOne) {
  // 0 stands for no active port, which is why real ids start at 1.
  EXPECT_EQ(InfoBuilder().snapshot().activePort, 0u);
  EXPECT_EQ(InfoBuilder().ports(kTwoPorts, -1).snapshot().activePort, 0u);
}

TEST(SourceSnapshot, AMonitorIsMarkedAndMissingStringsReadEmpty) {
  EXPECT_TRUE(InfoBuilder().monitorOf(3).snapshot().isMonitor);
  EXPECT_EQ(InfoBuilder().description(nullptr).snapshot().description, "");
}

// main is what element 0 reads, the average of the channels; channel1 is element 1. An empty
// optional means there is no volume, which differs from a silent 0.0.
struct VolumeCase {
  const char* what;
  std::vector<pa_volume_t> raw;
  std::optional<float> main;
  std::optional<float> channel1;
};

class SourceVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(SourceVolume, ReadsAsTheScalarOverNormClampedAtOne) {
  const SourceSnapshot snapshot = InfoBuilder().volumes(GetParam().raw).snapshot();
  EXPECT_EQ(snapshot.volumeScalar(0), GetParam().main);
  EXPECT_EQ(snapshot.volumeScalar(1), GetParam().channel1);
  EXPECT_EQ(snapshot.volumeScalar(2), std::nullopt);
}

// The average is taken before the clamp: 3.0 and 0.5 average 1.75 and read as 1.0, whereas
// clamping each channel first would give 0.75. The fractions are exact in binary, so plain
// equality works.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceVolume,
    ::testing::Values(VolumeCase{"full", {PA_VOLUME_NORM, PA_VOLUME_NORM}, 1.0f, 1.0f},
                      VolumeCase{"half and quarter", {PA_VOLUME_NORM / 2, PA_VOLUME_NORM / 4}, 0.375f, 0.5f},
                      VolumeCase{"above full scale", {PA_VOLUME_NORM * 3, PA_VOLUME_NORM / 2}, 1.0f, 1.0f},
                      VolumeCase{"silent", {PA_VOLUME_MUTED}, 0.0f, 0.0f},
                      VolumeCase{"no volume", {}, std::nullopt, std::nullopt}),
    [](const auto& info) {
      // GoogleTest takes no spaces in these names, so "half and quarter" becomes half_and_quarter.
      std::string name = info.param.what;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

}  // namespace
}  // namespace hushgate::pulse

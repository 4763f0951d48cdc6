// Which sources the recording streams make in use.
#include "platform/linux/pulse/source_output_tracker.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hushgate::pulse {
namespace {

using Output = SourceOutputTracker::Output;

// Output's braces give the source, whether a client owns the stream, and whether it is corked. Use
// of source 4 needs the right source, a client and no cork; each of the last three rows breaks
// exactly one of these.
TEST(SourceOutputTracker, OnlyAnUncorkedStreamOfAClientCountsAsUse) {
  struct Case {
    const char* what;
    Output output;
    bool inUse;
  };
  for (const Case& c : {Case{"application recording", {4, true, false}, true},
                        Case{"filter or loopback stream", {4, false, false}, false},
                        Case{"corked application stream", {4, true, true}, false},
                        Case{"stream on another source", {5, true, false}, false}}) {
    // A fresh tracker for each row, as stream 30 of an earlier row would otherwise still be there.
    SourceOutputTracker tracker;
    tracker.update(30, c.output);
    EXPECT_EQ(tracker.inUse(4), c.inUse) << c.what;
  }
}

TEST(SourceOutputTracker, AStreamThatNamesItsSourceOnlyLaterCountsFromThen) {
  SourceOutputTracker tracker;
  // Until the stream has a source, an update concerns nobody, hence the empty list. The second
  // update under the same key 30 replaces the first.
  EXPECT_TRUE(tracker.update(30, {PA_INVALID_INDEX, true, false}).empty());
  EXPECT_FALSE(tracker.inUse(4));
  EXPECT_EQ(tracker.update(30, {4, true, false}), std::vector<uint32_t>{4});
  EXPECT_TRUE(tracker.inUse(4));
}

TEST(SourceOutputTracker, AMoveConcernsBothSourcesAndARemovalItsLastSource) {
  SourceOutputTracker tracker;
  tracker.update(30, {4, true, false});
  // The source left behind comes first, then the new one: both have to be told, as one goes out of
  // use and the other into it.
  EXPECT_EQ(tracker.update(30, {5, true, false}), (std::vector<uint32_t>{4, 5}));
  EXPECT_FALSE(tracker.inUse(4));
  EXPECT_TRUE(tracker.inUse(5));
  EXPECT_EQ(tracker.remove(30), std::vector<uint32_t>{5});
  EXPECT_FALSE(tracker.inUse(5));
  // Removing a stream that is already gone concerns no source.
  EXPECT_TRUE(tracker.remove(30).empty());
}

TEST(SourceOutputTracker, TwoStreamsKeepASourceInUseUntilBothEnd) {
  SourceOutputTracker tracker;
  tracker.update(30, {4, true, false});
  tracker.update(31, {4, true, false});
  tracker.remove(30);
  EXPECT_TRUE(tracker.inUse(4));
  // Corking the last running stream ends the use just as removing it would.
  tracker.update(31, {4, true, true});
  EXPECT_FALSE(tracker.inUse(4));
}

// A remapped source's module records from the master with a stream of its own,
// without a client: the module's source takes its sound from that master.
class DerivedSources : public ::testing::Test {
 protected:
  static constexpr uint32_t kMic = 4, kRemap = 7, kRemapOfRemap = 9, kOther = 5;
  // The first lookup reads origins_ at the time of the call, so a test can change an origin after
  // streams were added. The second finds nothing, which leaves the application details in the
  // output itself as the source of the expected names and process ids.
  DerivedSources()
      : tracker_(
            [this](uint32_t source) -> std::optional<SourceOutputTracker::SourceOrigin> {
              auto it = origins_.find(source);
              if (it == origins_.end()) return std::nullopt;
              return it->second;
            },
            [](uint32_t) { return std::nullopt; }) {}

  // Ties a derived source to its master by the module number: filter(kMic, 21) records from source
  // 4, and the source whose origin has owner module 21 is kRemap, so kRemap draws on kMic.
  static SourceOutputTracker::Output filter(uint32_t master, uint32_t module) {
    SourceOutputTracker::Output output(master, false, false);
    output.ownerModule = module;
    return output;
  }
  // The process id is made from the client, so client 3 becomes "103" and is expected as 103 in
  // the DeviceUser.
  static SourceOutputTracker::Output recorder(uint32_t source, uint32_t client, const char* name) {
    SourceOutputTracker::Output output(source, true, false);
    output.client = client;
    output.application = {name, std::to_string(100 + client), name};
    return output;
  }

  std::map<uint32_t, SourceOutputTracker::SourceOrigin> origins_{{kMic, {PA_INVALID_INDEX, "Studio Mic"}},
                                                                 {kOther, {PA_INVALID_INDEX, "Other Mic"}},
                                                                 {kRemap, {21, "RemapOfStudio"}},
                                                                 {kRemapOfRemap, {22, "Remap of the remap"}}};
  // Declared after origins_, which its lookup reads, so the map is built first and destroyed last.
  SourceOutputTracker tracker_;
};

TEST_F(DerivedSources, ARecorderOnARemappedSourceUsesItsMasterThroughIt) {
  tracker_.update(40, filter(kMic, 21));
  EXPECT_FALSE(tracker_.inUse(kMic));
  // The recorder's own source comes first, then the master it reaches. The filter stream alone did
  // not put the master in use.
  EXPECT_EQ(tracker_.update(41, recorder(kRemap, 3, "parecord")), (std::vector<uint32_t>{kRemap, kMic}));
  EXPECT_TRUE(tracker_.inUse(kMic));
  EXPECT_TRUE(tracker_.inUse(kRemap));
  EXPECT_FALSE(tracker_.inUse(kOther));
  DeviceUser through{"parecord", 103, "parecord"};
  through.through = "RemapOfStudio";
  EXPECT_EQ(tracker_.users(kMic), std::vector<DeviceUser>{through});
  EXPECT_EQ(tracker_.users(kRemap), (std::vector<DeviceUser>{{"parecord", 103, "parecord"}}));
  // A recorder of its own on the master comes beside it; each ending tells the master.
  tracker_.update(42, recorder(kMic, 4, "arecord"));
  EXPECT_EQ(tracker_.users(kMic).size(), 2u);
  EXPECT_EQ(tracker_.remove(41), (std::vector<uint32_t>{kRemap, kMic}));
  EXPECT_EQ(tracker_.users(kMic), (std::vector<DeviceUser>{{"arecord", 104, "arecord"}}));
}

// Source 9 belongs to module 22, which records from 7; that belongs to module 21, which records
// from 4. The microphone's user is shown as coming through source 9, where the recorder sits, not
// through the one in between.
TEST_F(DerivedSources, AChainOfDerivedSourcesReachesTheMicrophoneAndALoopEnds) {
  tracker_.update(40, filter(kMic, 21));
  tracker_.update(43, filter(kRemap, 22));
  tracker_.update(44, recorder(kRemapOfRemap, 3, "parecord"));
  EXPECT_TRUE(tracker_.inUse(kMic));
  ASSERT_EQ(tracker_.users(kMic).size(), 1u);
  EXPECT_EQ(tracker_.users(kMic).front().through, "Remap of the remap");
  // Two modules each recording from the other's source: no master, no hang.
  origins_[kMic].ownerModule = 22;
  // The walk from 9 now goes to 7, to 4 and back to 7, so it has to stop at a source it has
  // already met.
  EXPECT_TRUE(tracker_.inUse(kRemap));
  EXPECT_FALSE(tracker_.inUse(kOther));
}

}  // namespace
}  // namespace hushgate::pulse

// Which sources the recording streams make in use.
#include "platform/linux/pulse/source_output_tracker.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace hushgate::pulse {
namespace {

using Output = SourceOutputTracker::Output;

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
    SourceOutputTracker tracker;
    tracker.update(30, c.output);
    EXPECT_EQ(tracker.inUse(4), c.inUse) << c.what;
  }
}

TEST(SourceOutputTracker, AStreamThatNamesItsSourceOnlyLaterCountsFromThen) {
  SourceOutputTracker tracker;
  EXPECT_TRUE(tracker.update(30, {PA_INVALID_INDEX, true, false}).empty());
  EXPECT_FALSE(tracker.inUse(4));
  EXPECT_EQ(tracker.update(30, {4, true, false}), std::vector<uint32_t>{4});
  EXPECT_TRUE(tracker.inUse(4));
}

TEST(SourceOutputTracker, AMoveConcernsBothSourcesAndARemovalItsLastSource) {
  SourceOutputTracker tracker;
  tracker.update(30, {4, true, false});
  EXPECT_EQ(tracker.update(30, {5, true, false}), (std::vector<uint32_t>{4, 5}));
  EXPECT_FALSE(tracker.inUse(4));
  EXPECT_TRUE(tracker.inUse(5));
  EXPECT_EQ(tracker.remove(30), std::vector<uint32_t>{5});
  EXPECT_FALSE(tracker.inUse(5));
  EXPECT_TRUE(tracker.remove(30).empty());
}

TEST(SourceOutputTracker, TwoStreamsKeepASourceInUseUntilBothEnd) {
  SourceOutputTracker tracker;
  tracker.update(30, {4, true, false});
  tracker.update(31, {4, true, false});
  tracker.remove(30);
  EXPECT_TRUE(tracker.inUse(4));
  tracker.update(31, {4, true, true});
  EXPECT_FALSE(tracker.inUse(4));
}

}  // namespace
}  // namespace hushgate::pulse

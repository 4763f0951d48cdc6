// The ids handed to source objects: never one twice.
#include "platform/linux/pulse/source_id_map.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace hushgate::pulse {
namespace {

TEST(SourceIdMap, GivesEveryNewObjectAnIdNeverHandedOutBefore) {
  SourceIdMap map;
  std::set<AudioObjectID> handedOut;
  auto fresh = [&](uint32_t index, const std::string& identity) {
    const std::optional<SourceIdMap::Assigned> assigned = map.assign(index, identity);
    EXPECT_TRUE(assigned.has_value());
    if (!assigned) return kAudioObjectUnknown;
    EXPECT_GE(assigned->id, SourceIdMap::kFirstId);
    EXPECT_TRUE(handedOut.insert(assigned->id).second) << "id " << assigned->id << " handed out twice";
    EXPECT_EQ(map.indexOf(assigned->id), index);
    return assigned->id;
  };
  const AudioObjectID first = fresh(0, "mic");
  fresh(1, "line");
  // The same object seen again keeps its id.
  EXPECT_EQ(map.assign(0, "mic")->id, first);
  EXPECT_EQ(map.assign(0, "mic")->replaced, std::nullopt);
  // Unloaded and loaded again at its index under its name: a new object.
  EXPECT_EQ(map.retire(0), first);
  EXPECT_EQ(map.indexOf(first), std::nullopt);
  const AudioObjectID replugged = fresh(0, "mic");
  // Another object at the index, its removal not seen: the old id goes at once.
  const std::optional<SourceIdMap::Assigned> renamed = map.assign(0, "mic.2");
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->replaced, replugged);
  EXPECT_TRUE(handedOut.insert(renamed->id).second);
  EXPECT_EQ(map.indexOf(replugged), std::nullopt);
  // A new server: every id goes, and its sources get new ones at the old indexes.
  EXPECT_EQ(map.retireAll().size(), 2u);
  for (AudioObjectID id : handedOut) EXPECT_EQ(map.indexOf(id), std::nullopt);
  fresh(0, "mic");
  fresh(1, "line");
  // Another connection of the process never hands out one of these either.
  SourceIdMap other;
  EXPECT_FALSE(handedOut.contains(other.assign(0, "mic")->id));
  for (AudioObjectID reserved : {kAudioObjectUnknown, kAudioObjectSystemObject})
    EXPECT_EQ(map.indexOf(reserved), std::nullopt);
}

TEST(SourceIdMap, TellsObjectsApartByNameAndSerial) {
  EXPECT_NE(SourceIdMap::identity("mic", "41"), SourceIdMap::identity("mic", "42"));
  EXPECT_NE(SourceIdMap::identity("mic", ""), SourceIdMap::identity("mic.2", ""));
  EXPECT_NE(SourceIdMap::identity("a", "b"), SourceIdMap::identity("ab", ""));
}

}  // namespace
}  // namespace hushgate::pulse

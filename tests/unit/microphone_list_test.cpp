#include "engine/microphone_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/status_menu.h"

namespace hushgate {
namespace {

MicrophoneList listWith(const std::vector<bool>& locked) {
  std::vector<Microphone> microphones(locked.size());
  for (size_t i = 0; i < locked.size(); ++i) microphones[i].locked = locked[i];
  return MicrophoneList(std::move(microphones));
}

// A list has no stale entries past a count, as the table of rows had: its
// cases of stale rows are the same lists without them.
TEST(MicrophoneList, LockSummary) {
  struct Case {
    const char* label;
    std::vector<bool> locked;
    LockSummary expected;
  };
  std::vector<bool> pastTheRowsOpen(MicrophoneCapacity + 2, true);
  pastTheRowsOpen.back() = false;
  std::vector<bool> onlyPastTheRowsLocked(MicrophoneCapacity + 1, false);
  onlyPastTheRowsLocked.back() = true;
  const std::vector<Case> cases = {
      {"empty list", {}, Mixed},
      {"one locked", {true}, AllLocked},
      {"one unlocked", {false}, NoneLocked},
      {"3 and 5 of six locked", {false, false, false, true, false, true}, Mixed},
      {"all six locked", {true, true, true, true, true, true}, AllLocked},
      {"two locked", {true, true}, AllLocked},
      {"one unlocked, once stale rows are gone", {false}, NoneLocked},
      {"as many as the menu has rows, locked", std::vector<bool>(MicrophoneCapacity, true), AllLocked},
      {"every row locked and one past them open", pastTheRowsOpen, Mixed},
      {"only one past the rows locked", onlyPastTheRowsLocked, Mixed},
      {"all locked, past the rows too", std::vector<bool>(MicrophoneCapacity + 3, true), AllLocked},
      {"none locked, past the rows neither", std::vector<bool>(MicrophoneCapacity + 3, false), NoneLocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(listWith(c.locked).lockAllState(), c.expected);
  }
}

TEST(MicrophoneList, LookupByUidAndDevice) {
  std::vector<Microphone> microphones(MicrophoneCapacity + 2);
  microphones[0].uid = "usb-mic";
  microphones[1].uid = std::nullopt;
  microphones[2].uid = "USB-mic";
  microphones[3].uid = "usb-mic";
  microphones[MicrophoneCapacity + 1].uid = "past-the-rows";
  for (size_t i = 0; i < microphones.size(); ++i) microphones[i].deviceId = static_cast<AudioObjectID>(100 + i);
  microphones[3].locked = true;
  const MicrophoneList list(std::move(microphones));
  struct Case {
    const char* label;
    std::optional<std::string> uid;
    int index;
  };
  const std::vector<Case> cases = {
      {"first of two equal UIDs", "usb-mic", 0},
      {"case matters", "USB-mic", 2},
      {"no case folding", "usb-MIC", -1},
      {"a prefix is not equal", "usb", -1},
      {"a missing UID matches nothing, not even a microphone without one", std::nullopt, -1},
      {"one past the rows is found as any other", "past-the-rows", MicrophoneCapacity + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(list.indexForUid(c.uid), c.index);
    EXPECT_EQ(list.forUid(c.uid), c.index < 0 ? nullptr : &list[static_cast<size_t>(c.index)]);
  }
  EXPECT_EQ(list.indexForDevice(103), 3);
  EXPECT_EQ(list.indexForDevice(100 + MicrophoneCapacity + 1), MicrophoneCapacity + 1);
  EXPECT_EQ(list.indexForDevice(99), -1);
  EXPECT_TRUE(list.isLocked(103));
  EXPECT_FALSE(list.isLocked(102));
  EXPECT_FALSE(list.isLocked(99));
}

}  // namespace
}  // namespace hushgate

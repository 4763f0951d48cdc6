#include "engine/microphone_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace hushgate {
namespace {

MicrophoneTable tableWith(const std::vector<bool>& locked, int micCount) {
  MicrophoneTable table;
  for (size_t i = 0; i < locked.size(); ++i) table.locked[i] = locked[i];
  table.micCount = micCount;
  return table;
}

TEST(MicrophoneTable, LockSummary) {
  struct Case {
    const char* label;
    std::vector<bool> locked;
    int micCount;
    LockSummary expected;
  };
  const std::vector<Case> cases = {
      {"empty table", {}, 0, Mixed},
      {"empty table over stale locked rows", {true, true}, 0, Mixed},
      {"one locked", {true}, 1, AllLocked},
      {"one unlocked", {false}, 1, NoneLocked},
      {"rows 3 and 5 of six locked", {false, false, false, true, false, true}, 6, Mixed},
      {"all six locked", {true, true, true, true, true, true}, 6, AllLocked},
      {"stale unlocked row past the count", {true, true, false}, 2, AllLocked},
      {"stale locked row past the count", {false, true}, 1, NoneLocked},
      {"full table locked", std::vector<bool>(MicrophoneCapacity, true), MicrophoneCapacity, AllLocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tableWith(c.locked, c.micCount).lockAllState(), c.expected);
  }
}

TEST(MicrophoneTable, LookupByUid) {
  MicrophoneTable table;
  table.uid[0] = "usb-mic";
  table.uid[1] = std::nullopt;
  table.uid[2] = "USB-mic";
  table.uid[3] = "usb-mic";
  table.uid[4] = "stale";
  table.micCount = 4;
  struct Case {
    const char* label;
    std::optional<std::string> uid;
    int row;
  };
  const std::vector<Case> cases = {
      {"first of two equal UIDs", "usb-mic", 0},
      {"case matters", "USB-mic", 2},
      {"no case folding", "usb-MIC", -1},
      {"a prefix is not equal", "usb", -1},
      {"a missing UID matches nothing, not even a row without one", std::nullopt, -1},
      {"rows past the count are not searched", "stale", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(table.rowForUid(c.uid), c.row);
  }
}

}  // namespace
}  // namespace hushgate

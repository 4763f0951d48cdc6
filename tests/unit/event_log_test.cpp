#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/app_fixture.h"
#include "tests/unit/next_start.h"

namespace hushgate::test {
namespace {

std::string eventKey(int slot) { return "Log event " + std::to_string(slot); }
std::string imageKey(int slot) { return "Log image " + std::to_string(slot); }

// What one menu row shows.
struct Row {
  std::string title;
  bool hidden = true;
  std::optional<std::string> image;  // the image's resource name
  friend bool operator==(const Row&, const Row&) = default;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << "{\"" << row.title << "\", " << (row.hidden ? "hidden" : "shown") << ", " << row.image.value_or("no image")
       << "}";
}

std::vector<Row> logRows(const Menu& menu) {
  std::vector<Row> rows;
  for (int i = 0; i < LogCapacity; ++i) {
    const MenuItem* item = menu.itemWithTag(logRowTagBase + i);
    if (item == nullptr) {
      ADD_FAILURE() << "no log row " << i;
      return rows;
    }
    rows.push_back(
        {item->title(), item->isHidden(), item->image() ? std::optional(item->image()->name()) : std::nullopt});
  }
  return rows;
}

class EventLogTest : public AppFixture {
 protected:
  std::vector<Row> rows() const { return logRows(*delegate->statusMenu()); }
  MenuItem* logRow(int i) const { return delegate->statusMenu()->itemWithTag(logRowTagBase + i); }
  void presetSlot(int slot, const std::string& text, const std::string& kind) {
    sim.defaults().preset(eventKey(slot), DefaultsValue{text});
    sim.defaults().preset(imageKey(slot), DefaultsValue{kind});
  }
};

TEST_F(EventLogTest, TheEleventhEntryPushesTheFirstOutOfMenuAndDefaults) {
  start();
  const StatusImages& images = delegate->images();
  const Image* cycle[] = {images.statusAlertImage, images.statusLockImage, images.statusOpenImage, nullptr};
  const char* kinds[] = {"alert", "lock", "unlock", ""};
  for (int n = 1; n <= 11; ++n) delegate->notifyPopup(std::nullopt, "Event " + std::to_string(n), false, cycle[n % 4]);

  const std::vector<Row> shown = rows();
  for (int slot = 0; slot < LogCapacity; ++slot) {
    const int n = 11 - slot;
    SCOPED_TRACE("slot " + std::to_string(slot));
    const std::string stamp = " - 12/18/26, 10:00:00 AM";
    EXPECT_EQ(sim.defaults().stringForKey(eventKey(slot)), "Event " + std::to_string(n) + stamp);
    EXPECT_EQ(sim.defaults().stringForKey(imageKey(slot)), kinds[n % 4]);
    const Image* image = cycle[n % 4];
    EXPECT_EQ(shown[static_cast<size_t>(slot)], (Row{"Event " + std::to_string(n) + " - Today, 10:00:00 AM", false,
                                                     image ? std::optional(image->name()) : std::nullopt}));
  }
  for (const auto& [key, value] : sim.defaults().values()) {
    const std::string* text = std::get_if<std::string>(&value);
    if (text == nullptr) continue;
    EXPECT_EQ(text->find("Event 1 "), std::string::npos) << key;
    EXPECT_EQ(text->find("No Lockable Microphones"), std::string::npos) << key;
  }
  EXPECT_EQ(sim.defaults().objectForKey(eventKey(10)), std::nullopt);
}

TEST_F(EventLogTest, StoredSlotsLoadByKindBelowTheStartupSummary) {
  struct Case {
    std::optional<DefaultsValue> text, kind;
    Row row;
  };
  const Case cases[] = {
      {DefaultsValue{"A - 12/17/26, 9:00:00 AM"},
       DefaultsValue{"alert"},
       {"A - 12/17/26, 9:00:00 AM", false, "Status alert"}},
      {DefaultsValue{"B"}, DefaultsValue{"lock"}, {"B", false, "Status lock"}},
      {DefaultsValue{"C"}, DefaultsValue{"unlock"}, {"C", false, "Status open"}},
      {DefaultsValue{"D"}, DefaultsValue{""}, {"D", false, std::nullopt}},
      // Kinds are compared exactly; an unknown kind keeps the text without image.
      {DefaultsValue{"E"}, DefaultsValue{"Alert"}, {"E", false, std::nullopt}},
      // An empty text stays hidden even with an image.
      {DefaultsValue{""}, DefaultsValue{"alert"}, {"", true, "Status alert"}},
      // No kind: the slot is empty whatever its text holds.
      {DefaultsValue{"orphan"}, std::nullopt, {"", true, std::nullopt}},
      {DefaultsValue{"typed"}, DefaultsValue{true}, {"", true, std::nullopt}},
      // A kind without a usable text: an empty row, hidden even with its image.
      {std::nullopt, DefaultsValue{"lock"}, {"", true, "Status lock"}},
  };
  for (int slot = 0; slot < static_cast<int>(std::size(cases)); ++slot) {
    const Case& c = cases[static_cast<size_t>(slot)];
    if (c.text) sim.defaults().preset(eventKey(slot), *c.text);
    if (c.kind) sim.defaults().preset(imageKey(slot), *c.kind);
  }
  presetSlot(9, "pushed out", "alert");
  start();

  const std::vector<Row> shown = rows();
  EXPECT_EQ(shown[0], (Row{"No Lockable Microphones - Today, 10:00:00 AM", false, "Status alert"}));
  for (size_t slot = 0; slot < std::size(cases); ++slot)
    EXPECT_EQ(shown[slot + 1], cases[slot].row) << "stored slot " << slot;
  // What was loaded is saved back one slot lower, the empty slots as empty texts.
  EXPECT_EQ(sim.defaults().stringForKey(eventKey(1)), "A - 12/17/26, 9:00:00 AM");
  EXPECT_EQ(sim.defaults().stringForKey(imageKey(5)), "");
  EXPECT_EQ(sim.defaults().stringForKey(eventKey(7)), "");
  EXPECT_EQ(sim.defaults().stringForKey(imageKey(7)), "");
  EXPECT_EQ(sim.defaults().stringForKey(imageKey(9)), "lock");
  EXPECT_EQ(sim.defaults().stringForKey(eventKey(9)), "");
}

TEST_F(EventLogTest, OnlyTheNewestRowLooksEnabled) {
  start();
  delegate->notifyPopup(std::nullopt, "Second", false, nullptr);
  ASSERT_FALSE(logRow(1)->isHidden());
  EXPECT_TRUE(logRow(0)->isEnabled(*delegate));
  EXPECT_FALSE(logRow(1)->isEnabled(*delegate));
  for (int i = 2; i < LogCapacity; ++i) EXPECT_TRUE(logRow(i)->isHidden()) << i;
  for (int n = 0; n < LogCapacity; ++n) delegate->notifyPopup(std::nullopt, "More", false, nullptr);
  EXPECT_TRUE(logRow(0)->isEnabled(*delegate));
  for (int i = 1; i < LogCapacity; ++i) {
    EXPECT_FALSE(logRow(i)->isHidden()) << i;
    EXPECT_FALSE(logRow(i)->isEnabled(*delegate)) << i;
  }
}

TEST_F(EventLogTest, TodaysDateReadsTodayEverywhereInTheRowButNotInTheStore) {
  presetSlot(0, "Old - 12/17/26, 9:00:00 AM", "lock");
  const AudioObjectID mic = addMicrophone("dated", "Mic 12/18/26 (12/18/26)");
  sim.defaults().presetDeviceUnlocked("dated", true);
  start();
  sim.audio().setRunning(mic, true);
  settle();
  EXPECT_EQ(logRow(0)->title(), "'Mic Today (Today)' Accessed - Today, 10:00:00 AM");
  EXPECT_EQ(delegate->eventLog().logTexts[0], "'Mic 12/18/26 (12/18/26)' Accessed - 12/18/26, 10:00:00 AM");
  EXPECT_EQ(sim.defaults().stringForKey(eventKey(0)), delegate->eventLog().logTexts[0]);
  EXPECT_EQ(logRow(2)->title(), "Old - 12/17/26, 9:00:00 AM");
}

TEST_F(EventLogTest, RowsShowTheDateAgainWithinOneTickAfterMidnight) {
  sim.clock().setLocalTime(2026, 12, 18, 23, 59, 58);
  start();
  const double midnight = sim.clock().now() + 2.0;
  EXPECT_EQ(logRow(0)->title(), "No Lockable Microphones - Today, 11:59:58 PM");
  sim.runLoop().advanceTo(midnight - 0.01);
  EXPECT_EQ(logRow(0)->title(), "No Lockable Microphones - Today, 11:59:58 PM");
  sim.runLoop().advanceTo(midnight);
  sim.runLoop().advanceBy(0.75);
  EXPECT_EQ(logRow(0)->title(), "No Lockable Microphones - 12/18/26, 11:59:58 PM");
  EXPECT_EQ(delegate->eventLog().lastLogDay, "12/19/26");
}

TEST_F(EventLogTest, QuittingAndStartingAgainShowsTheSameRows) {
  const AudioObjectID mic = addMicrophone("mic-a", "Desk mic");
  sim.defaults().presetDeviceUnlocked("mic-a", true);
  start();
  sim.audio().setRunning(mic, true);
  settle();
  sim.audio().setRunning(mic, false);
  settle();
  perform("lockOnAll");
  delegate->notifyPopup(std::nullopt, "No image", false, nullptr);
  perform("stop");
  const std::vector<Row> beforeQuit = rows();
  ASSERT_EQ(beforeQuit[0].title, "All Microphones Unlocked - Today, 10:00:00 AM");
  ASSERT_EQ(beforeQuit[1], (Row{"No image - Today, 10:00:00 AM", false, std::nullopt}));

  // The next process: a fresh machine that keeps only what the defaults held.
  sim.audio().waitForListenersIdle();
  NextStart next(sim.defaults());
  sim::SimAudioDevice device;
  device.uid = "mic-a";
  device.name = "Desk mic";
  next.sim.audio().addDevice(device);
  next.start();

  const std::vector<Row> afterStart = logRows(*next.delegate->statusMenu());
  EXPECT_EQ(afterStart[0], (Row{"All Microphones Locked - Today, 10:00:00 AM", false, "Status lock"}));
  for (size_t i = 1; i < afterStart.size(); ++i) EXPECT_EQ(afterStart[i], beforeQuit[i - 1]) << "row " << i;
}

TEST_F(EventLogTest, AnAccessFoundByTheFirstScanStaysAboveTheStoredLog) {
  for (int slot = 0; slot < LogCapacity; ++slot) presetSlot(slot, "Stored " + std::to_string(slot), "lock");
  sim::SimAudioDevice busy;
  busy.uid = "busy";
  busy.name = "Busy mic";
  busy.running = true;
  sim.audio().addDevice(busy);
  sim.defaults().presetDeviceUnlocked("busy", true);
  start();

  EXPECT_EQ(notificationTitles(), (std::vector<std::string>{"'Busy mic' is accessed", "All microphones are unlocked"}));
  // The stored log was read before anything was written over it.
  const std::size_t firstRead = sim.calls().indexOf("defaults.get Log image 0");
  const std::size_t firstWrite = sim.calls().indexOf("defaults.set Log event 0");
  ASSERT_NE(firstWrite, sim::CallRecord::npos);
  EXPECT_LT(firstRead, firstWrite);
  const std::vector<std::string> expected = {"All Microphones Unlocked",
                                             "'Busy mic' Accessed",
                                             "Stored 0",
                                             "Stored 1",
                                             "Stored 2",
                                             "Stored 3",
                                             "Stored 4",
                                             "Stored 5",
                                             "Stored 6",
                                             "Stored 7"};
  for (int slot = 0; slot < LogCapacity; ++slot) {
    const std::string& want = expected[static_cast<size_t>(slot)];
    EXPECT_EQ(logEntry(slot), want) << slot;
    const std::string stored = sim.defaults().stringForKey(eventKey(slot)).value_or("<none>");
    EXPECT_EQ(stored.substr(0, want.size()), want) << slot;
  }
  EXPECT_EQ(sim.defaults().stringForKey(imageKey(1)), "alert");
  EXPECT_EQ(sim.defaults().stringForKey(imageKey(2)), "lock");
  EXPECT_EQ(rows()[1], (Row{"'Busy mic' Accessed - Today, 10:00:00 AM", false, "Status alert"}));
}

}  // namespace
}  // namespace hushgate::test

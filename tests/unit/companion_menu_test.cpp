#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/build_settings.h"
#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

const std::string& companion = build::companionBundleIdentifier;

// One line of the companion submenu as the user sees it.
struct Line {
  std::string title;
  std::string action;
  bool separator = false;
  bool enabled = false;
  friend bool operator==(const Line&, const Line&) = default;
};

void PrintTo(const Line& line, std::ostream* out) {
  if (line.separator) {
    *out << "{separator}";
    return;
  }
  *out << "{\"" << line.title << "\", " << (line.action.empty() ? "no action" : line.action) << ", "
       << (line.enabled ? "enabled" : "disabled") << "}";
}

const std::vector<Line> kRunning = {
    {"Shutterpost is running.", "", false, false},
    {"Use keyboard shortcuts for", "nop", false, true},
    {"synchronized lock/unlock", "nop", false, true},
};
const std::vector<Line> kInstalled = {
    {"Shutterpost is installed", "", false, false},
    {"but not running.", "", false, false},
    {"", "", true, false},
    {"Launch", "LaunchShutterpost", false, true},
};
const std::vector<Line> kNotInstalled = {
    {"Shutterpost is not installed", "", false, false},
    {"Install", "GetShutterpost", false, true},
};

class CompanionMenuTest : public AppFixture {
 protected:
  Menu& companionMenu() const { return *delegate->items().companionMenu; }
  void open() { delegate->menuWillOpen(*delegate->statusMenu()); }
  void close() { delegate->menuDidClose(*delegate->statusMenu()); }
  std::vector<Line> lines() const {
    std::vector<Line> result;
    for (int i = 0; i < companionMenu().numberOfItems(); ++i) {
      const MenuItem* item = companionMenu().itemAtIndex(i);
      result.push_back({item->title(), item->action(), item->isSeparatorItem(), item->isEnabled(*delegate)});
      EXPECT_EQ(item->keyEquivalent(), "") << item->title();
    }
    return result;
  }
};

TEST_F(CompanionMenuTest, EachOpeningShowsOneSetOfLinesForTheCompanionsState) {
  struct Case {
    const char* label;
    bool installed;
    std::vector<std::optional<std::string>> running;
    const std::vector<Line>& lines;
  };
  const Case cases[] = {
      {"running", true, {std::string("org.example.Editor"), std::nullopt, companion}, kRunning},
      {"installed, not running", true, {std::string("org.example.Editor"), std::nullopt}, kInstalled},
      {"a running id that differs only in case", true, {std::string("IO.HUSHGATE.SHUTTERPOST")}, kInstalled},
      {"not installed", false, {}, kNotInstalled},
      // The running test is made only for an installed companion.
      {"running but not installed", false, {companion}, kNotInstalled},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.installed)
      sim.workspace().install(companion, "/usr/share/applications/" + companion + ".desktop");
    else
      sim.workspace().uninstall(companion);
    sim.workspace().setRunning(c.running);
    sim.calls().clear();
    open();
    open();
    EXPECT_EQ(lines(), c.lines);
    EXPECT_EQ(sim.calls().linesStartingWith({"workspace."}).size(), c.installed ? 4u : 2u);
    close();
  }
}

TEST_F(CompanionMenuTest, LaunchAfterTheCompanionWasRemovedChangesNothingVisible) {
  start();
  sim.workspace().install(companion, "/usr/share/applications/" + companion + ".desktop");
  open();
  ASSERT_EQ(lines(), kInstalled);
  sim.workspace().uninstall(companion);
  const std::size_t banners = sim.notifications().delivered().size();
  const auto logTexts = delegate->eventLog().logTexts;
  const int iconChanges = sim.statusBar().item()->setImageCount();

  perform("LaunchShutterpost");

  EXPECT_EQ(sim.workspace().launches(), std::vector<std::string>{companion});
  EXPECT_EQ(lines(), kInstalled);
  EXPECT_EQ(sim.notifications().delivered().size(), banners);
  EXPECT_TRUE(sim.alerts().alerts().empty());
  EXPECT_EQ(delegate->eventLog().logTexts, logTexts);
  EXPECT_EQ(sim.statusBar().item()->setImageCount(), iconChanges);
  close();
  open();
  EXPECT_EQ(lines(), kNotInstalled);
}

TEST_F(CompanionMenuTest, LaunchAsksForTheCompanionById) {
  start();
  sim.workspace().install(companion, "/usr/share/applications/" + companion + ".desktop");
  perform("LaunchShutterpost");
  EXPECT_EQ(sim.workspace().launches(), std::vector<std::string>{companion});
  open();
  EXPECT_EQ(lines(), kRunning);
}

TEST_F(CompanionMenuTest, OpeningRefreshesTheImagesOnceAfterTheSubmenuIsRebuilt) {
  addMicrophone("mic-a", "Desk mic");
  addMicrophone("mic-b", "Headset");
  start();
  MenuItem* row = delegate->items().micItems[0];
  row->setImage(nullptr);
  // While the menu is shut the tick leaves the microphone rows alone.
  sim.runLoop().advanceBy(1.0);
  ASSERT_EQ(row->image(), nullptr);

  sim.calls().clear();
  open();
  EXPECT_TRUE(delegate->menuOpen());
  EXPECT_EQ(row->image(), delegate->images().statusLockImage);
  const std::vector<std::string> calls = sim.calls().linesStartingWith({"workspace.", "hostClock.absoluteTime"});
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "hostClock.absoluteTime");
  EXPECT_EQ(sim.calls().linesStartingWith({"hostClock.absoluteTime"}).size(), 1u);

  close();
  EXPECT_FALSE(delegate->menuOpen());
  row->setImage(nullptr);
  sim.runLoop().advanceBy(1.0);
  EXPECT_EQ(row->image(), nullptr);
}

}  // namespace
}  // namespace hushgate::test

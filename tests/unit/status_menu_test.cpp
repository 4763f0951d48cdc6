#include "app/status_menu.h"

#include <set>
#include <string>
#include <vector>

#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

constexpr uint32_t kControlCommand = kControlKeyMask | kCommandKeyMask;

// One position of the status menu as it is built.
struct Row {
  std::string title = "";
  std::string action = "";
  std::string key = "";
  uint32_t mask = kCommandKeyMask;
  int tag = 0;
  bool hidden = false;
  bool separator = false;
  bool submenu = false;
  bool enabled = false;
  // Where the panel's menu cannot scroll.
  ShortMenuRole shortMenu = ShortMenuRole::Shown;
};

Row heading(const std::string& title) { return {.title = title}; }
Row separator() { return {.separator = true}; }
Row chooser(const std::string& title, const std::string& action) {
  return {.title = title, .action = action, .enabled = true};
}
Row parent(const std::string& title) { return {.title = title, .submenu = true, .enabled = true}; }
Row setting(const std::string& title) {
  return {.title = title, .submenu = true, .enabled = true, .shortMenu = ShortMenuRole::Toggle};
}

// The 95 positions, top to bottom, right after the menu and the settings
// submenus are built.
std::vector<Row> expectedLayout() {
  std::vector<Row> rows;
  rows.push_back(heading("Hushgate"));
  rows.push_back({.action = "lockOnAll", .key = "l", .mask = kControlCommand, .enabled = true});
  rows.push_back({.action = "lockOffAll", .key = "u", .mask = kControlCommand, .enabled = true});
  rows.push_back(separator());
  rows.push_back(heading("Lock specific microphones"));
  for (int i = 0; i < MicrophoneCapacity; ++i) rows.push_back({.hidden = true, .submenu = true, .enabled = true});
  rows.push_back(separator());
  rows.push_back(heading("Audio input devices without lock"));
  for (int i = 0; i < MicrophoneCapacity; ++i) rows.push_back({.action = "nop", .hidden = true, .enabled = true});
  rows.push_back(separator());
  rows.push_back({.title = "Log", .shortMenu = ShortMenuRole::Folded});
  for (int i = 0; i < LogCapacity; ++i)
    rows.push_back({.action = i == 0 ? "nop" : "", .tag = logRowTagBase + i, .hidden = true, .enabled = i == 0});
  rows.push_back(separator());
  rows.push_back({.title = "Settings", .shortMenu = ShortMenuRole::Folded});
  rows.push_back(setting("Autolock with screensaver/screen lock"));
  rows.push_back(setting("Sound alert when accessed"));
  rows.push_back(setting("Start at login"));
  rows.push_back(setting("Push-to-talk with Ctrl+Super+Space"));
  rows.push_back(setting("Hold microphone levels"));
  rows.push_back(parent("Shutterpost"));
  rows.push_back(separator());
  rows.push_back({.title = "Support", .shortMenu = ShortMenuRole::Omitted});
  rows.push_back(chooser("About", "about"));
  rows.push_back(chooser("Contact us", "ContactUs"));
  rows.push_back(chooser("Rate this app", "RateApp"));
  rows.push_back(parent("Recommend to a friend"));
  rows.push_back(separator());
  rows.push_back({.title = "Quit", .action = "stop", .key = "q", .enabled = true});
  return rows;
}

// The fields of an item that no later change touches.
void expectStructure(const MenuItem& item, const Row& row, const ActionResponder& responder) {
  EXPECT_EQ(item.action(), row.action);
  EXPECT_EQ(item.keyEquivalent(), row.key);
  EXPECT_EQ(item.keyEquivalentModifierMask(), row.mask);
  EXPECT_EQ(item.tag(), row.tag);
  EXPECT_EQ(item.isSeparatorItem(), row.separator);
  EXPECT_EQ(item.submenu() != nullptr, row.submenu);
  EXPECT_EQ(item.isEnabled(responder), row.enabled);
  EXPECT_EQ(item.shortMenuRole(), row.shortMenu);
}

// The menu built exactly as start-up builds it, answered by a delegate that has
// not been started.
class StatusMenuBuild : public ::testing::Test {
 protected:
  StatusMenuBuild() : responder(sim.platform()) {
    items = buildStatusMenu(menu, &iconInfo, sim.translator());
    std::tie(items.autolockOnItem, items.autolockOffItem) =
        attachSettingsSubmenu(*items.autolockItem, "autolockOn", "autolockOff", sim.translator());
    std::tie(items.soundOnItem, items.soundOffItem) =
        attachSettingsSubmenu(*items.soundItem, "soundOn", "soundOff", sim.translator());
    std::tie(items.autoStartOnItem, items.autoStartOffItem) =
        attachSettingsSubmenu(*items.autoStartItem, "autoStartOn", "autoStartOff", sim.translator());
    std::tie(items.pushToTalkOnItem, items.pushToTalkOffItem) =
        attachSettingsSubmenu(*items.pushToTalkItem, "pushToTalkOn", "pushToTalkOff", sim.translator());
    std::tie(items.holdLevelsOnItem, items.holdLevelsOffItem) =
        attachSettingsSubmenu(*items.holdLevelsItem, "holdLevelsOn", "holdLevelsOff", sim.translator());
  }
  MenuItem& at(int position) { return *menu.itemAtIndex(position - 1); }

  sim::SimPlatform sim;
  AppDelegate responder;
  Image iconInfo{"Icon info", "sim://Icon info"};
  Menu menu;
  StatusMenuItems items;
};

TEST_F(StatusMenuBuild, EveryPositionAtCreation) {
  const std::vector<Row> rows = expectedLayout();
  ASSERT_EQ(rows.size(), 95u);
  ASSERT_EQ(menu.numberOfItems(), 95);
  for (int position = 1; position <= 95; ++position) {
    SCOPED_TRACE("position " + std::to_string(position));
    const Row& row = rows[static_cast<size_t>(position - 1)];
    const MenuItem& item = at(position);
    EXPECT_EQ(item.title(), row.title);
    EXPECT_EQ(item.isHidden(), row.hidden);
    EXPECT_EQ(item.state(), kOffState);
    EXPECT_EQ(item.image(), nullptr);
    EXPECT_EQ(item.offStateImage(), nullptr);
    expectStructure(item, row, responder);
  }
}

TEST_F(StatusMenuBuild, KeptReferencesPointAtTheirPositions) {
  EXPECT_EQ(items.lockAllItem, &at(2));
  EXPECT_EQ(items.unlockAllItem, &at(3));
  EXPECT_EQ(items.lockSpecificSeparator, &at(4));
  EXPECT_EQ(items.lockSpecificItem, &at(5));
  for (int i = 0; i < MicrophoneCapacity; ++i) {
    EXPECT_EQ(items.micItems[static_cast<size_t>(i)], &at(6 + i)) << i;
    EXPECT_EQ(items.otherMicItems[static_cast<size_t>(i)], &at(38 + i)) << i;
  }
  EXPECT_EQ(items.otherMicSeparator, &at(36));
  EXPECT_EQ(items.otherMicHeaderItem, &at(37));
  for (int i = 0; i < LogCapacity; ++i) EXPECT_EQ(menu.itemWithTag(logRowTagBase + i), &at(70 + i)) << i;
  EXPECT_EQ(items.autolockItem, &at(82));
  EXPECT_EQ(items.soundItem, &at(83));
  EXPECT_EQ(items.autoStartItem, &at(84));
  EXPECT_EQ(items.pushToTalkItem, &at(85));
  EXPECT_EQ(items.holdLevelsItem, &at(86));
  EXPECT_EQ(items.companionMenu, at(87).submenu());
  EXPECT_EQ(items.companionMenu->numberOfItems(), 0);
}

TEST_F(StatusMenuBuild, MicrophoneRowSubmenus) {
  struct Case {
    int row;
    std::string lockOn;
    std::string lockOff;
  };
  for (const Case& c : {Case{0, "lockOn__00", "lockOff_00"}, Case{7, "lockOn__07", "lockOff_07"},
                        Case{29, "lockOn__29", "lockOff_29"}}) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    const auto i = static_cast<size_t>(c.row);
    const Menu* submenu = items.micItems[i]->submenu();
    ASSERT_NE(submenu, nullptr);
    ASSERT_EQ(submenu->numberOfItems(), 5);
    EXPECT_EQ(submenu->delegate(), nullptr);
    EXPECT_EQ(items.micItems[i]->offStateImage(), nullptr);

    const std::vector<Row> expected = {
        heading("This device provides limited"),
        heading("access alerts when unlocked"),
        separator(),
        chooser("Locked", c.lockOn),
        chooser("Unlocked", c.lockOff),
    };
    const std::vector<MenuItem*> kept = {items.micNoteItems[i], items.micNote2Items[i], items.micNoteSeparators[i],
                                         items.micLockedItems[i], items.micUnlockedItems[i]};
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE("submenu item " + std::to_string(k));
      const MenuItem& item = *submenu->itemAtIndex(k);
      EXPECT_EQ(&item, kept[static_cast<size_t>(k)]);
      EXPECT_EQ(item.title(), expected[static_cast<size_t>(k)].title);
      EXPECT_FALSE(item.isHidden());
      EXPECT_EQ(item.offStateImage(), k == 0 ? &iconInfo : nullptr);
      expectStructure(item, expected[static_cast<size_t>(k)], responder);
    }
  }
}

TEST_F(StatusMenuBuild, SettingsSubmenusPutOnBeforeOff) {
  struct Case {
    MenuItem* parent;
    MenuItem* onItem;
    MenuItem* offItem;
    std::string onAction;
    std::string offAction;
  };
  for (const Case& c :
       {Case{items.autolockItem, items.autolockOnItem, items.autolockOffItem, "autolockOn", "autolockOff"},
        Case{items.soundItem, items.soundOnItem, items.soundOffItem, "soundOn", "soundOff"},
        Case{items.autoStartItem, items.autoStartOnItem, items.autoStartOffItem, "autoStartOn", "autoStartOff"},
        Case{items.pushToTalkItem, items.pushToTalkOnItem, items.pushToTalkOffItem, "pushToTalkOn", "pushToTalkOff"}}) {
    SCOPED_TRACE(c.onAction);
    const Menu* submenu = c.parent->submenu();
    ASSERT_NE(submenu, nullptr);
    ASSERT_EQ(submenu->numberOfItems(), 2);
    EXPECT_EQ(submenu->delegate(), nullptr);
    EXPECT_EQ(submenu->itemAtIndex(0), c.onItem);
    EXPECT_EQ(submenu->itemAtIndex(1), c.offItem);
    expectStructure(*c.onItem, chooser("On", c.onAction), responder);
    expectStructure(*c.offItem, chooser("Off", c.offAction), responder);
    EXPECT_EQ(c.onItem->title(), "On");
    EXPECT_EQ(c.offItem->title(), "Off");
  }
}

TEST_F(StatusMenuBuild, RecommendationSubmenu) {
  const Menu* submenu = at(93).submenu();
  ASSERT_NE(submenu, nullptr);
  const std::vector<Row> expected = {
      chooser("Email", "RecommendWithEmail"),
      chooser("Messages", "RecommendWithMessage"),
      chooser("FaceBook", "RecommendWithFacebook"),
      chooser("Twitter", "RecommendWithTwitter"),
      chooser("AirDrop", "RecommendWithAirDrop"),
      chooser("LinkedIn", "RecommendWithLinkedIn"),
      chooser("Copy AppStore Link", "RecommendWithCopy"),
  };
  ASSERT_EQ(submenu->numberOfItems(), static_cast<int>(expected.size()));
  EXPECT_EQ(submenu->delegate(), nullptr);
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(expected[k].title);
    EXPECT_EQ(submenu->itemAtIndex(static_cast<int>(k))->title(), expected[k].title);
    expectStructure(*submenu->itemAtIndex(static_cast<int>(k)), expected[k], responder);
  }
}

// The menus' enabling rule, against a responder that answers one action.
TEST(MenuEnablingRule, SubmenuOrAnsweredActionEnables) {
  struct Responder : ActionResponder {
    bool respondsToAction(std::string_view action) const override { return action == "known"; }
    void performAction(std::string_view) override {}
  } responder;
  struct Case {
    const char* label;
    std::string action;
    bool submenu;
    bool enabled;
  };
  for (const Case& c :
       {Case{"submenu, no action", "", true, true}, Case{"submenu, unknown action", "other", true, true},
        Case{"answered action", "known", false, true}, Case{"no action", "", false, false},
        Case{"unknown action", "other", false, false}}) {
    SCOPED_TRACE(c.label);
    MenuItem item("Item", c.action);
    if (c.submenu) item.setSubmenu(std::make_unique<Menu>());
    EXPECT_EQ(item.isEnabled(responder), c.enabled);
  }
}

using StatusMenu = AppFixture;

TEST_F(StatusMenu, StartUpBuildsTheSameLayoutWithTheDelegateAsResponder) {
  start();
  ASSERT_EQ(delegate->statusMenu()->numberOfItems(), 95);
  EXPECT_EQ(delegate->statusItem()->menu(), delegate->statusMenu());
  EXPECT_EQ(delegate->statusMenu()->delegate(), delegate.get());
  const std::vector<Row> rows = expectedLayout();
  for (int position = 1; position <= 95; ++position) {
    SCOPED_TRACE("position " + std::to_string(position));
    expectStructure(*menuItem(position), rows[static_cast<size_t>(position - 1)], *delegate);
    if (const Menu* submenu = menuItem(position)->submenu()) {
      EXPECT_EQ(submenu->delegate(), nullptr);
    }
  }
  EXPECT_EQ(delegate->items().micNoteItems[0]->offStateImage(), delegate->images().iconInfoImage);
}

TEST_F(StatusMenu, WithoutMicrophonesTheDeviceRowsAreHiddenAndHeadingsStay) {
  start();
  for (int position = 6; position <= 67; ++position) {
    if (position == 36 || position == 37) continue;
    EXPECT_TRUE(menuItem(position)->isHidden()) << position;
  }
  EXPECT_TRUE(menuItem(36)->isHidden());
  EXPECT_TRUE(menuItem(37)->isHidden());
  for (int position : {1, 69, 81, 88}) {
    EXPECT_FALSE(menuItem(position)->isHidden()) << position;
    EXPECT_FALSE(menuItem(position)->isEnabled(*delegate)) << position;
  }
}

TEST_F(StatusMenu, SettingsStatesAfterStartUpFollowTheStoredValues) {
  struct Case {
    bool autolock;
    bool sound;
    bool autoStart;
  };
  for (const Case& c : {Case{false, true, true}, Case{true, false, false}}) {
    sim::SimPlatform machine;
    machine.defaults().preset("DataVersion", DefaultsValue{std::string("2.0")});
    machine.defaults().preset("AutoLock", DefaultsValue{c.autolock});
    machine.defaults().preset("Sound", DefaultsValue{c.sound});
    machine.defaults().preset("AutoStart", DefaultsValue{c.autoStart});
    AppDelegate app(machine.platform());
    machine.application().run(0, nullptr, app);
    machine.runLoop().runPending();

    const StatusMenuItems& it = app.items();
    for (auto [parentItem, onItem, offItem, on] :
         {std::tuple{it.autolockItem, it.autolockOnItem, it.autolockOffItem, c.autolock},
          std::tuple{it.soundItem, it.soundOnItem, it.soundOffItem, c.sound},
          std::tuple{it.autoStartItem, it.autoStartOnItem, it.autoStartOffItem, c.autoStart}}) {
      SCOPED_TRACE(parentItem->title() + (on ? " on" : " off"));
      EXPECT_EQ(parentItem->submenu()->itemAtIndex(0), onItem);
      EXPECT_EQ(parentItem->submenu()->itemAtIndex(1), offItem);
      EXPECT_EQ(parentItem->state(), on ? kOnState : kOffState);
      EXPECT_EQ(onItem->state(), on ? kOnState : kOffState);
      EXPECT_EQ(offItem->state(), on ? kOffState : kOnState);
    }
    machine.audio().waitForListenersIdle();
  }
}

TEST_F(StatusMenu, OnlyTheWholeMenuClosingClearsMenuOpen) {
  start();
  delegate->menuWillOpen(*delegate->statusMenu());
  EXPECT_TRUE(delegate->menuOpen());
  delegate->menuDidClose(*delegate->statusMenu());
  EXPECT_FALSE(delegate->menuOpen());
}

TEST_F(StatusMenu, NopDoesNothing) {
  start();
  sim.calls().clear();
  perform("nop");
  EXPECT_EQ(sim.calls().lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace hushgate::test

// The QMenu tree the tray exports, as the model's short-menu roles and the
// panel's needs shape it: what a panel that cannot scroll gets, what a choice
// made there does, and the check marks a panel that draws empty boxes gets.
#include "platform/linux/qt_menu_mirror.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/qt_image_icons.h"
#include "platform/menu.h"

namespace hushgate {
namespace {

std::unique_ptr<QApplication> gApp;

class WidgetApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "qt_menu_mirror_test";
    static char* argv[] = {name, nullptr};
    gApp = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { gApp.reset(); }
};

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new WidgetApplication);

class Responder : public ActionResponder {
 public:
  bool respondsToAction(std::string_view action) const override { return action != "nop-unanswered"; }
  void performAction(std::string_view action) override { performed.emplace_back(action); }
  std::vector<std::string> performed;
};

MenuItem* add(Menu& menu, const std::string& title, const std::string& action = "",
              ShortMenuRole role = ShortMenuRole::Shown) {
  auto item = std::make_unique<MenuItem>(title, action);
  item->setShortMenuRole(role);
  return menu.addItem(std::move(item));
}

// A small menu of the status menu's shape: a heading, two foldable sections
// (one with a setting), an omitted heading over its row, "Quit".
struct Model {
  Model() {
    add(root, "Top");
    root.addItem(MenuItem::separatorItem());
    add(root, "Log", "", ShortMenuRole::Folded);
    firstEntry = add(root, "entry 1", "nop");
    secondEntry = add(root, "entry 2");
    firstEntry->setHidden(true);
    secondEntry->setHidden(true);
    root.addItem(MenuItem::separatorItem());
    add(root, "Settings", "", ShortMenuRole::Folded);
    setting = add(root, "Sound");
    setting->setCheckable(true);
    auto choices = std::make_unique<Menu>();
    on = add(*choices, "On", "soundOn");
    off = add(*choices, "Off", "soundOff");
    off->setState(kOnState);
    setting->setShortMenuRole(ShortMenuRole::Toggle);
    setting->setSubmenu(std::move(choices));
    companion = add(root, "Companion");
    companion->setSubmenu(std::make_unique<Menu>());
    add(*companion->submenu(), "Not installed");
    add(*companion->submenu(), "Install", "install");
    root.addItem(MenuItem::separatorItem());
    add(root, "Support", "", ShortMenuRole::Omitted);
    add(root, "About", "about");
    root.addItem(MenuItem::separatorItem());
    add(root, "Quit", "stop");
  }
  void setSound(bool sound) {
    setting->setState(sound ? kOnState : kOffState);
    on->setState(sound ? kOnState : kOffState);
    off->setState(sound ? kOffState : kOnState);
  }

  Menu root;
  MenuItem* firstEntry;
  MenuItem* secondEntry;
  MenuItem* setting;
  MenuItem* on;
  MenuItem* off;
  MenuItem* companion;
};

// What the panel reads of a QMenu: each action as "title", "title>" with a
// submenu, "-" a separator, "(hidden)" appended when not shown.
std::vector<std::string> shown(const QMenu& menu) {
  std::vector<std::string> out;
  for (const QAction* action : menu.actions()) {
    std::string text = action->isSeparator() ? "-" : action->text().toStdString();
    if (action->menu() != nullptr) text += ">";
    if (!action->isVisible()) text += " (hidden)";
    out.push_back(text);
  }
  return out;
}

QAction* actionTitled(const QMenu& menu, const QString& title) {
  for (QAction* action : menu.actions()) {
    if (action->text() == title) return action;
    if (action->menu() != nullptr)
      if (QAction* inner = actionTitled(*action->menu(), title)) return inner;
  }
  return nullptr;
}

class QtMenuMirrorShortMenu : public ::testing::Test {
 protected:
  QtMenuMirrorShortMenu() : mirror(model.root, icons) { mirror.setResponder(&responder); }

  QtImageIcons icons;
  Model model;
  Responder responder;
  QtMenuMirror mirror;
};

TEST_F(QtMenuMirrorShortMenu, FoldsSectionsLeavesOutWhatOnlyTakesRoomAndUnfoldsAgain) {
  const std::vector<std::string> inLine = {"Top",
                                           "-",
                                           "Log",
                                           "entry 1 (hidden)",
                                           "entry 2 (hidden)",
                                           "-",
                                           "Settings",
                                           "Sound>",
                                           "Companion>",
                                           "-",
                                           "Support",
                                           "About",
                                           "-",
                                           "Quit"};
  EXPECT_EQ(shown(*mirror.rootMenu()), inLine);

  mirror.setShortMenu(true);
  EXPECT_EQ(shown(*mirror.rootMenu()), (std::vector<std::string>{"Top", "-", "Log>", "- (hidden)", "Settings>", "-",
                                                                 "Support (hidden)", "About", "-", "Quit"}));
  const QAction* log = actionTitled(*mirror.rootMenu(), "Log");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(shown(*log->menu()), (std::vector<std::string>{"entry 1 (hidden)", "entry 2 (hidden)"}));
  // A fold opens once it has a row to show.
  EXPECT_FALSE(log->isEnabled());
  model.secondEntry->setHidden(false);
  EXPECT_TRUE(log->isEnabled());
  // No submenu inside a submenu: the setting is one check item in its fold,
  // and a row with a submenu of its own heads that submenu's rows.
  const QAction* settings = actionTitled(*mirror.rootMenu(), "Settings");
  EXPECT_EQ(shown(*settings->menu()), (std::vector<std::string>{"Sound", "Companion", "Not installed", "Install"}));
  EXPECT_FALSE(actionTitled(*settings->menu(), "Companion")->isEnabled());
  // Refilled as the companion's submenu is each time the menu opens.
  model.companion->submenu()->removeAllItems();
  add(*model.companion->submenu(), "Running.");
  add(*model.companion->submenu(), "Launch", "launch");
  EXPECT_EQ(shown(*settings->menu()), (std::vector<std::string>{"Sound", "Companion", "Running.", "Launch"}));
  actionTitled(*settings->menu(), "Launch")->trigger();
  EXPECT_EQ(responder.performed, std::vector<std::string>{"launch"});

  mirror.setShortMenu(false);
  std::vector<std::string> back = inLine;
  back[4] = "entry 2";
  EXPECT_EQ(shown(*mirror.rootMenu()), back);
  EXPECT_EQ(shown(*actionTitled(*mirror.rootMenu(), "Companion")->menu()),
            (std::vector<std::string>{"Running.", "Launch"}));
}

TEST_F(QtMenuMirrorShortMenu, ASettingIsChosenByOneClickEachWay) {
  mirror.setShortMenu(true);
  QAction* sound = actionTitled(*mirror.rootMenu(), "Sound");
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(sound->isEnabled());
  EXPECT_TRUE(sound->isCheckable());
  EXPECT_FALSE(sound->isChecked());

  sound->trigger();
  EXPECT_EQ(responder.performed, std::vector<std::string>{"soundOn"});
  // The model decides the mark, not the click.
  EXPECT_FALSE(sound->isChecked());
  model.setSound(true);
  EXPECT_TRUE(sound->isChecked());
  sound->trigger();
  EXPECT_EQ(responder.performed, (std::vector<std::string>{"soundOn", "soundOff"}));

  // A hidden setting chooses nothing, as a hidden item would.
  model.setting->setHidden(true);
  sound->trigger();
  EXPECT_EQ(responder.performed.size(), 2u);
}

TEST(QtMenuMirrorToggle, FollowsItsChoicesWhenItsOwnStateStaysAsItWas) {
  // Short before the setting has its choices, and the setting off as it was:
  // only the choices change, as when start-up loads a setting that is off.
  QtImageIcons icons;
  Menu root;
  Responder responder;
  QtMenuMirror mirror(root, icons);
  mirror.setResponder(&responder);
  mirror.setShortMenu(true);
  add(root, "Settings", "", ShortMenuRole::Folded);
  MenuItem* setting = add(root, "Sound", "", ShortMenuRole::Toggle);
  setting->setCheckable(true);
  auto choices = std::make_unique<Menu>();
  MenuItem* on = add(*choices, "On", "soundOn");
  MenuItem* off = add(*choices, "Off", "soundOff");
  setting->setSubmenu(std::move(choices));
  QAction* sound = actionTitled(*mirror.rootMenu(), "Sound");
  ASSERT_NE(sound, nullptr);
  // Neither choice is on yet: nothing to choose.
  EXPECT_FALSE(sound->isEnabled());
  off->setState(kOnState);
  EXPECT_TRUE(sound->isEnabled());
  sound->trigger();
  EXPECT_EQ(responder.performed, std::vector<std::string>{"soundOn"});
  on->setHidden(true);
  EXPECT_FALSE(sound->isEnabled());
}

TEST_F(QtMenuMirrorShortMenu, ItemsAddedWhileShortGoIntoTheirFolds) {
  mirror.setShortMenu(true);
  // The menu is still being built: a row appended after the last section.
  add(model.root, "After Quit", "about");
  EXPECT_EQ(shown(*mirror.rootMenu()).back(), "After Quit");
  const QAction* settings = actionTitled(*mirror.rootMenu(), "Settings");
  EXPECT_EQ(shown(*settings->menu()), (std::vector<std::string>{"Sound", "Companion", "Not installed", "Install"}));
}

TEST(QtMenuMirrorMarks, AHeadingThatIsOffCarriesNoMarkWhereThePanelDrawsEmptyBoxes) {
  QtImageIcons icons;
  Menu root;
  MenuItem* heading = add(root, "Lock specific microphones");
  MenuItem* choice = add(root, "Lock All", "lockOnAll");
  heading->setCheckable(true);
  choice->setCheckable(true);
  Responder responder;
  QtMenuMirror mirror(root, icons);
  mirror.setResponder(&responder);
  QAction* headingAction = actionTitled(*mirror.rootMenu(), "Lock specific microphones");
  QAction* choiceAction = actionTitled(*mirror.rootMenu(), "Lock All");

  struct Case {
    bool onlyWhenOn;
    int headingState;
    bool headingMarked;
  };
  for (const Case& c : {Case{false, kOffState, true}, Case{true, kOffState, false}, Case{true, kOnState, true}}) {
    SCOPED_TRACE(testing::Message() << "only when on " << c.onlyWhenOn << ", state " << c.headingState);
    mirror.setMarksDisabledItemsOnlyWhenOn(c.onlyWhenOn);
    heading->setState(c.headingState);
    EXPECT_EQ(headingAction->isCheckable(), c.headingMarked);
    EXPECT_EQ(headingAction->isChecked(), c.headingState == kOnState);
    // An item that can be chosen keeps its mark box either way.
    EXPECT_TRUE(choiceAction->isCheckable());
  }
}

}  // namespace
}  // namespace hushgate

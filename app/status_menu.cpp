#include "app/status_menu.h"

#include <cstdio>

#include "alerts/event_log.h"
#include "app/menu_texts.h"

namespace hushgate {
namespace {

using namespace menu_texts;

MenuItem* add(Menu& menu, const std::string& title, const std::string& action = "", const std::string& key = "") {
  return menu.addItem(std::make_unique<MenuItem>(title, action, key));
}

MenuItem* addSeparator(Menu& menu) { return menu.addItem(MenuItem::separatorItem()); }

// Where the panel's menu cannot scroll, the whole menu must fit a small screen
// (768 pixels) with a microphone's submenu open: the log's ten rows and the
// settings go into submenus of their headings, and the support heading, which
// only names its rows, is left out.
MenuItem* addHeading(Menu& menu, const std::string& title, ShortMenuRole role) {
  auto heading = std::make_unique<MenuItem>(title);
  heading->setShortMenuRole(role);
  return menu.addItem(std::move(heading));
}

std::string rowActionName(const char* format, int row) {
  char name[16];
  std::snprintf(name, sizeof name, format, row);
  return name;
}

}  // namespace

std::string lockOnActionName(int row) { return rowActionName("lockOn__%02d", row); }
std::string lockOffActionName(int row) { return rowActionName("lockOff_%02d", row); }

StatusMenuItems buildStatusMenu(Menu& statusMenu, const Image* iconInfoImage, const Translator& translator) {
  auto tr = [&translator](UiText text) { return translator.translate(text); };
  StatusMenuItems items;
  add(statusMenu, "Hushgate");

  auto lockAll = std::make_unique<MenuItem>("", "lockOnAll", "l");
  lockAll->setKeyEquivalentModifierMask(kControlKeyMask | kCommandKeyMask);
  items.lockAllItem = statusMenu.addItem(std::move(lockAll));
  auto unlockAll = std::make_unique<MenuItem>("", "lockOffAll", "u");
  unlockAll->setKeyEquivalentModifierMask(kControlKeyMask | kCommandKeyMask);
  items.unlockAllItem = statusMenu.addItem(std::move(unlockAll));
  items.lockSpecificSeparator = addSeparator(statusMenu);
  items.lockSpecificItem = add(statusMenu, tr(kLockSpecific));
  items.lockAllItem->setCheckable(true);
  items.unlockAllItem->setCheckable(true);
  items.lockSpecificItem->setCheckable(true);

  for (size_t i = 0; i < MicrophoneCapacity; ++i) {
    auto row = std::make_unique<MenuItem>();
    row->setSubmenu(std::make_unique<Menu>());
    Menu& submenu = *row->submenu();
    auto note = std::make_unique<MenuItem>(tr(kLimitedAlerts1));
    note->setOffStateImage(iconInfoImage);
    items.micNoteItems[i] = submenu.addItem(std::move(note));
    items.micNote2Items[i] = add(submenu, tr(kLimitedAlerts2));
    items.micNoteSeparators[i] = addSeparator(submenu);
    items.micLockedItems[i] = add(submenu, tr(kLocked), lockOnActionName(static_cast<int>(i)));
    items.micUnlockedItems[i] = add(submenu, tr(kUnlocked), lockOffActionName(static_cast<int>(i)));
    items.micLockedItems[i]->setCheckable(true);
    items.micUnlockedItems[i]->setCheckable(true);
    row->setHidden(true);
    items.micItems[i] = statusMenu.addItem(std::move(row));
  }

  items.otherMicSeparator = addSeparator(statusMenu);
  items.otherMicHeaderItem = add(statusMenu, tr(kWithoutLock));
  for (size_t i = 0; i < MicrophoneCapacity; ++i) {
    auto other = std::make_unique<MenuItem>("", "nop");
    other->setHidden(true);
    items.otherMicItems[i] = statusMenu.addItem(std::move(other));
  }

  addSeparator(statusMenu);
  addHeading(statusMenu, tr(kLog), ShortMenuRole::Folded);
  for (int i = 0; i < LogCapacity; ++i) {
    auto logRow = std::make_unique<MenuItem>("", i == 0 ? "nop" : "");
    logRow->setHidden(true);
    logRow->setTag(logRowTagBase + i);
    statusMenu.addItem(std::move(logRow));
  }

  addSeparator(statusMenu);
  addHeading(statusMenu, tr(kSettings), ShortMenuRole::Folded);
  items.autolockItem = add(statusMenu, tr(kAutolock));
  items.soundItem = add(statusMenu, tr(kSoundAlert));
  items.autoStartItem = add(statusMenu, tr(kStartAtLogin));
  items.pushToTalkItem = add(statusMenu, tr(kPushToTalk));
  items.holdLevelsItem = add(statusMenu, tr(kHoldLevels));
  for (MenuItem* setting :
       {items.autolockItem, items.soundItem, items.autoStartItem, items.pushToTalkItem, items.holdLevelsItem})
    setting->setCheckable(true);
  MenuItem* companionItem = add(statusMenu, "Shutterpost");

  addSeparator(statusMenu);
  addHeading(statusMenu, tr(kSupport), ShortMenuRole::Omitted);
  add(statusMenu, tr(kAbout), "about");
  add(statusMenu, tr(kContactUs), "ContactUs");
  add(statusMenu, tr(kRateApp), "RateApp");
  MenuItem* recommendItem = add(statusMenu, tr(kRecommend));

  companionItem->setSubmenu(std::make_unique<Menu>());
  items.companionMenu = companionItem->submenu();
  recommendItem->setSubmenu(std::make_unique<Menu>());
  Menu& recommend = *recommendItem->submenu();
  add(recommend, tr(kEmail), "RecommendWithEmail");
  add(recommend, tr(kMessages), "RecommendWithMessage");
  add(recommend, "FaceBook", "RecommendWithFacebook");
  add(recommend, "Twitter", "RecommendWithTwitter");
  add(recommend, "AirDrop", "RecommendWithAirDrop");
  add(recommend, "LinkedIn", "RecommendWithLinkedIn");
  add(recommend, tr(kCopyStoreLink), "RecommendWithCopy");

  addSeparator(statusMenu);
  add(statusMenu, tr(kQuit), "stop", "q");
  return items;
}

std::pair<MenuItem*, MenuItem*> attachSettingsSubmenu(MenuItem& parent, const std::string& onAction,
                                                      const std::string& offAction, const Translator& translator) {
  auto submenu = std::make_unique<Menu>();
  MenuItem* on = add(*submenu, translator.translate(kOn), onAction);
  MenuItem* off = add(*submenu, translator.translate(kOff), offAction);
  on->setCheckable(true);
  off->setCheckable(true);
  parent.setShortMenuRole(ShortMenuRole::Toggle);
  parent.setSubmenu(std::move(submenu));
  return {on, off};
}

}  // namespace hushgate

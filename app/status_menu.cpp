#include "app/status_menu.h"

#include <cstdio>

#include "alerts/event_log.h"

namespace hushgate {
namespace {

MenuItem* add(Menu& menu, const std::string& title, const std::string& action = "", const std::string& key = "") {
  return menu.addItem(std::make_unique<MenuItem>(title, action, key));
}

MenuItem* addSeparator(Menu& menu) { return menu.addItem(MenuItem::separatorItem()); }

std::string rowActionName(const char* format, int row) {
  char name[16];
  std::snprintf(name, sizeof name, format, row);
  return name;
}

}  // namespace

std::string lockOnActionName(int row) { return rowActionName("lockOn__%02d", row); }
std::string lockOffActionName(int row) { return rowActionName("lockOff_%02d", row); }

StatusMenuItems buildStatusMenu(Menu& statusMenu, const Image* iconInfoImage) {
  StatusMenuItems items;
  add(statusMenu, "Hushgate");

  auto lockAll = std::make_unique<MenuItem>("", "lockOnAll", "l");
  lockAll->setKeyEquivalentModifierMask(kControlKeyMask | kCommandKeyMask);
  items.lockAllItem = statusMenu.addItem(std::move(lockAll));
  auto unlockAll = std::make_unique<MenuItem>("", "lockOffAll", "u");
  unlockAll->setKeyEquivalentModifierMask(kControlKeyMask | kCommandKeyMask);
  items.unlockAllItem = statusMenu.addItem(std::move(unlockAll));
  items.lockSpecificSeparator = addSeparator(statusMenu);
  items.lockSpecificItem = add(statusMenu, "Lock specific microphones");
  items.lockAllItem->setCheckable(true);
  items.unlockAllItem->setCheckable(true);
  items.lockSpecificItem->setCheckable(true);

  for (size_t i = 0; i < MicrophoneCapacity; ++i) {
    auto row = std::make_unique<MenuItem>();
    row->setSubmenu(std::make_unique<Menu>());
    Menu& submenu = *row->submenu();
    auto note = std::make_unique<MenuItem>("This device provides limited");
    note->setOffStateImage(iconInfoImage);
    items.micNoteItems[i] = submenu.addItem(std::move(note));
    items.micNote2Items[i] = add(submenu, "access alerts when unlocked");
    items.micNoteSeparators[i] = addSeparator(submenu);
    items.micLockedItems[i] = add(submenu, "Locked", lockOnActionName(static_cast<int>(i)));
    items.micUnlockedItems[i] = add(submenu, "Unlocked", lockOffActionName(static_cast<int>(i)));
    items.micLockedItems[i]->setCheckable(true);
    items.micUnlockedItems[i]->setCheckable(true);
    row->setHidden(true);
    items.micItems[i] = statusMenu.addItem(std::move(row));
  }

  items.otherMicSeparator = addSeparator(statusMenu);
  items.otherMicHeaderItem = add(statusMenu, "Audio input devices without lock");
  for (size_t i = 0; i < MicrophoneCapacity; ++i) {
    auto other = std::make_unique<MenuItem>("", "nop");
    other->setHidden(true);
    items.otherMicItems[i] = statusMenu.addItem(std::move(other));
  }

  addSeparator(statusMenu);
  add(statusMenu, "Log");
  for (int i = 0; i < LogCapacity; ++i) {
    auto logRow = std::make_unique<MenuItem>("", i == 0 ? "nop" : "");
    logRow->setHidden(true);
    logRow->setTag(logRowTagBase + i);
    statusMenu.addItem(std::move(logRow));
  }

  addSeparator(statusMenu);
  add(statusMenu, "Settings");
  items.autolockItem = add(statusMenu, "Autolock with screensaver/screen lock");
  items.soundItem = add(statusMenu, "Sound alert when accessed");
  items.autoStartItem = add(statusMenu, "Start at login");
  items.pushToTalkItem = add(statusMenu, "Push-to-talk with Ctrl+Super+Space");
  for (MenuItem* setting : {items.autolockItem, items.soundItem, items.autoStartItem, items.pushToTalkItem})
    setting->setCheckable(true);
  MenuItem* companionItem = add(statusMenu, "Shutterpost");

  addSeparator(statusMenu);
  add(statusMenu, "Support");
  add(statusMenu, "About", "about");
  add(statusMenu, "Contact us", "ContactUs");
  add(statusMenu, "Rate this app", "RateApp");
  MenuItem* recommendItem = add(statusMenu, "Recommend to a friend");

  companionItem->setSubmenu(std::make_unique<Menu>());
  items.companionMenu = companionItem->submenu();
  recommendItem->setSubmenu(std::make_unique<Menu>());
  Menu& recommend = *recommendItem->submenu();
  add(recommend, "Email", "RecommendWithEmail");
  add(recommend, "Messages", "RecommendWithMessage");
  add(recommend, "FaceBook", "RecommendWithFacebook");
  add(recommend, "Twitter", "RecommendWithTwitter");
  add(recommend, "AirDrop", "RecommendWithAirDrop");
  add(recommend, "LinkedIn", "RecommendWithLinkedIn");
  add(recommend, "Copy AppStore Link", "RecommendWithCopy");

  addSeparator(statusMenu);
  add(statusMenu, "Quit", "stop", "q");
  return items;
}

std::pair<MenuItem*, MenuItem*> attachSettingsSubmenu(MenuItem& parent, const std::string& onAction,
                                                      const std::string& offAction) {
  auto submenu = std::make_unique<Menu>();
  MenuItem* on = add(*submenu, "On", onAction);
  MenuItem* off = add(*submenu, "Off", offAction);
  on->setCheckable(true);
  off->setCheckable(true);
  parent.setSubmenu(std::move(submenu));
  return {on, off};
}

}  // namespace hushgate

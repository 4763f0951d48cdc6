#include "app/app_delegate.h"
#include "app/build_settings.h"
#include "companion/companion_texts.h"
#include "companion/workspace_actions.h"

namespace hushgate {
namespace {

void addLine(Menu& menu, const std::string& title, const std::string& action = "") {
  menu.addItem(std::make_unique<MenuItem>(title, action));
}

}  // namespace

void AppDelegate::menuWillOpen(Menu&) {
  menuOpen_ = true;
  refillCompanionMenu();
  syncImages();
}

void AppDelegate::refillCompanionMenu() {
  Menu& menu = *items_.companionMenu;
  menu.removeAllItems();
  const std::string& companion = build::companionBundleIdentifier;
  if (!isAppInstalled(platform_.workspace, companion)) {
    addLine(menu, tr(companion_texts::kNotInstalled));
    addLine(menu, tr(companion_texts::kInstall), "GetShutterpost");
  } else if (isAppRunning(platform_.workspace, companion)) {
    addLine(menu, tr(companion_texts::kRunning));
    addLine(menu, tr(companion_texts::kShortcutsHint1), "nop");
    addLine(menu, tr(companion_texts::kShortcutsHint2), "nop");
  } else {
    addLine(menu, tr(companion_texts::kInstalled1));
    addLine(menu, tr(companion_texts::kInstalled2));
    menu.addItem(MenuItem::separatorItem());
    addLine(menu, tr(companion_texts::kLaunch), "LaunchShutterpost");
  }
}

void AppDelegate::GetShutterpost() {
  openURLString(platform_.workspace, storeProductPageURL(build::companionStoreItemId));
}

void AppDelegate::LaunchShutterpost() { launchApp(platform_.workspace, build::companionBundleIdentifier); }

}  // namespace hushgate

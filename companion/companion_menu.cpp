#include "app/app_delegate.h"
#include "app/build_settings.h"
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
    addLine(menu, "Shutterpost is not installed");
    addLine(menu, "Install", "GetShutterpost");
  } else if (isAppRunning(platform_.workspace, companion)) {
    addLine(menu, "Shutterpost is running.");
    addLine(menu, "Use keyboard shortcuts for", "nop");
    addLine(menu, "synchronized lock/unlock", "nop");
  } else {
    addLine(menu, "Shutterpost is installed");
    addLine(menu, "but not running.");
    menu.addItem(MenuItem::separatorItem());
    addLine(menu, "Launch", "LaunchShutterpost");
  }
}

void AppDelegate::GetShutterpost() {
  openURLString(platform_.workspace, storeProductPageURL(build::companionStoreItemId));
}

void AppDelegate::LaunchShutterpost() { launchApp(platform_.workspace, build::companionBundleIdentifier); }

}  // namespace hushgate

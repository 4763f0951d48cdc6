#include "app/app_delegate.h"

namespace hushgate {

AppDelegate::AppDelegate(Platform& platform) : platform_(platform) {}
AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {}
bool AppDelegate::respondsToAction(std::string_view) const { return false; }
void AppDelegate::performAction(std::string_view) {}
void AppDelegate::menuWillOpen(Menu&) {}
void AppDelegate::menuDidClose(Menu&) {}
bool AppDelegate::shouldPresentNotification(const UserNotification&) { return true; }

}  // namespace hushgate

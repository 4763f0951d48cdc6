#include "alerts/announcement_texts.h"
#include "app/app_delegate.h"
#include "app/build_settings.h"
#include "text/text_format.h"

namespace hushgate {
namespace {

void applySetting(MenuItem* offItem, MenuItem* onItem, MenuItem* parent, bool on) {
  offItem->setState(on ? kOffState : kOnState);
  onItem->setState(on ? kOnState : kOffState);
  parent->setState(on ? kOnState : kOffState);
}

}  // namespace

void AppDelegate::setSound(bool on) {
  applySetting(items_.soundOffItem, items_.soundOnItem, items_.soundItem, on);
  platform_.defaults.setBool("Sound", on);
  soundEnabled_ = on;
}

void AppDelegate::setAutolock(bool on) {
  applySetting(items_.autolockOffItem, items_.autolockOnItem, items_.autolockItem, on);
  platform_.defaults.setBool("AutoLock", on);
  autolockEnabled_ = on;
}

void AppDelegate::setAutoStart(bool on) {
  applySetting(items_.autoStartOffItem, items_.autoStartOnItem, items_.autoStartItem, on);
  platform_.defaults.setBool("AutoStart", on);
  // A failure goes unnoticed; the next start applies the stored value again.
  platform_.loginItems.setLoginItemEnabled(build::loginItemBundleIdentifier, on);
}

void AppDelegate::setPushToTalk(bool on) {
  // Where no key can be had, the switch would promise what nothing delivers:
  // it stays off and says why. The stored choice stays for a desktop that can.
  if (on && hotKeysUnavailable_) {
    applySetting(items_.pushToTalkOffItem, items_.pushToTalkOnItem, items_.pushToTalkItem, false);
    pushToTalkEnabled_ = false;
    setPushToTalkHeld(false);
    if (startupFinished_)
      notifyPopup(tr(announcement_texts::kPushToTalkUnavailable), tr(announcement_texts::kPushToTalkUnavailableLog),
                  false, nullptr);
    return;
  }
  applySetting(items_.pushToTalkOffItem, items_.pushToTalkOnItem, items_.pushToTalkItem, on);
  platform_.defaults.setBool("PushToTalk", on);
  pushToTalkEnabled_ = on;
  if (on) registerPushToTalkHotKey();
  // Switched off mid-hold: the key's release would now be ignored.
  if (!on) setPushToTalkHeld(false);
}

void AppDelegate::migrateDataVersion() {
  UserDefaults& defaults = platform_.defaults;
  // Only a missing value counts as the first version; a value that is not a
  // version text matches no rung and changes no setting.
  std::optional<std::string> storedVersion = std::string("0.0");
  if (defaults.objectForKey("DataVersion")) storedVersion = defaults.stringForKey("DataVersion");
  std::optional<std::string> ladder = storedVersion;
  if (isEqual(ladder, "0.0")) {
    defaults.setBool("Sound", true);
    defaults.setBool("AutoStart", false);
    ladder = "1.0";
  }
  if (isEqual(ladder, "1.0")) ladder = "1.1";
  if (isEqual(ladder, "1.1")) {
    defaults.setBool("AutoLock", true);
    ladder = "1.2";
  }
  const std::string runningVersion = appShortVersion();
  defaults.setString("DataVersion", runningVersion);
  if (!isEqual(runningVersion, storedVersion)) about();
}

}  // namespace hushgate

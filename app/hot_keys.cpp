#include "alerts/announcement_texts.h"
#include "app/app_delegate.h"
#include "app/menu_texts.h"

namespace hushgate {
namespace {

constexpr uint32_t kHotKeySignature = fourCharCode("halv");
constexpr uint32_t kHotKeyModifiers = kCmdKey | kControlKey;
constexpr uint32_t kUnlockAllHotKeyId = kVK_ANSI_U;
constexpr uint32_t kLockAllHotKeyId = kVK_ANSI_L;
constexpr uint32_t kPushToTalkHotKeyId = kVK_Space;

}  // namespace

void AppDelegate::registerHotKeys() {
  // Said once, in the log, where a user looks when the keys do nothing.
  // Not before start-up has loaded the stored log, which a save would replace.
  platform_.hotKeys.installHotKeysUnavailableHandler([] {
    AppDelegate* delegate = appDelegate.load();
    if (delegate == nullptr) return;
    delegate->hotKeysUnavailable_ = true;
    if (delegate->startupFinished_)
      delegate->notifyPopup(std::nullopt, delegate->tr(announcement_texts::kHotKeysUnavailable), false, nullptr);
    // Push-to-talk on from an earlier desktop is off here, and says so.
    if (delegate->pushToTalkEnabled_ && delegate->items_.pushToTalkItem != nullptr) delegate->setPushToTalk(true);
  });
  // The results are not examined: a combination held by another program simply
  // does nothing, and the menu items keep working.
  platform_.hotKeys.registerHotKey(kVK_ANSI_L, kHotKeyModifiers, {kHotKeySignature, kLockAllHotKeyId});
  platform_.hotKeys.registerHotKey(kVK_ANSI_U, kHotKeyModifiers, {kHotKeySignature, kUnlockAllHotKeyId});
  // Desktops that bind shortcuts for a program list them under these names.
  platform_.hotKeys.describeHotKey({kHotKeySignature, kLockAllHotKeyId}, tr(menu_texts::kLockAll));
  platform_.hotKeys.describeHotKey({kHotKeySignature, kUnlockAllHotKeyId}, tr(menu_texts::kUnlockAll));
  platform_.hotKeys.installHotKeyPressedHandler([](const HotKeyPressedEvent& event) -> OSStatus {
    if (AppDelegate* delegate = appDelegate.load()) return delegate->hotKeyHandler(event);
    return kNoErr;
  });
  platform_.hotKeys.installHotKeyReleasedHandler([](const HotKeyPressedEvent& event) -> OSStatus {
    if (AppDelegate* delegate = appDelegate.load()) return delegate->hotKeyReleasedHandler(event);
    return kNoErr;
  });
  // Grabbed only once wanted: a combination nobody uses is not taken from the
  // desktop. Once taken it stays, and is ignored while the switch is off.
  if (platform_.defaults.boolForKey("PushToTalk")) registerPushToTalkHotKey();
}

void AppDelegate::registerPushToTalkHotKey() {
  if (pushToTalkRegistered_) return;
  pushToTalkRegistered_ = true;
  platform_.hotKeys.registerHotKey(kVK_Space, kHotKeyModifiers, {kHotKeySignature, kPushToTalkHotKeyId});
  platform_.hotKeys.describeHotKey({kHotKeySignature, kPushToTalkHotKeyId}, tr(menu_texts::kPushToTalkShortcut));
}

OSStatus AppDelegate::hotKeyHandler(const HotKeyPressedEvent& event) {
  // A key pressed while start-up is still running (the About box may be open)
  // would act on an empty table and save an empty log over the stored one.
  if (!startupFinished_ || !event.hotKeyId) return kNoErr;
  if (event.hotKeyId->id == kUnlockAllHotKeyId && openingPressAllowed(event))
    setLockAll(0);
  else if (event.hotKeyId->id == kLockAllHotKeyId)
    setLockAll(1);
  else if (event.hotKeyId->id == kPushToTalkHotKeyId && pushToTalkEnabled_ && openingPressAllowed(event))
    setPushToTalkHeld(true);
  return kNoErr;
}

// Any program on the display can type keys; only the user's own keyboard opens
// a microphone, by Unlock All or a push-to-talk hold, unless the user lets key
// tools do so too. Locking is left to anyone.
bool AppDelegate::openingPressAllowed(const HotKeyPressedEvent& event) const {
  return !event.fromKeyTool || platform_.defaults.boolForKey("PushToTalkFromKeyTools");
}

OSStatus AppDelegate::hotKeyReleasedHandler(const HotKeyPressedEvent& event) {
  // A release of any kind ends a hold; one whose id cannot be read too, since
  // keeping the microphones open on a guess is the worse mistake.
  if (!event.hotKeyId || event.hotKeyId->id == kPushToTalkHotKeyId) setPushToTalkHeld(false);
  return kNoErr;
}

}  // namespace hushgate

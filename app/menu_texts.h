#pragma once

#include "platform/ui_text.h"

// The status menu's own titles. A comment beginning with "TRANSLATORS:" goes
// with its text into the catalogs' template; "%@" is filled in with a device's
// name and must stay in the translation.
namespace hushgate::menu_texts {

// TRANSLATORS: heading of the microphone rows.
inline constexpr UiText kLockSpecific = uiText("Lock specific microphones");
// TRANSLATORS: the heading when no microphone can be locked; also a notification.
inline constexpr UiText kNoLockable = uiText("No lockable microphones connected");
// TRANSLATORS: the first half of one sentence split over two menu lines, kept
// short: each line is one menu item of its own.
inline constexpr UiText kLimitedAlerts1 = uiText("This device provides limited");
// TRANSLATORS: the second half of "This device provides limited / access alerts when unlocked".
inline constexpr UiText kLimitedAlerts2 = uiText("access alerts when unlocked");
// TRANSLATORS: a microphone's choice: kept muted.
inline constexpr UiText kLocked = uiText("Locked");
// TRANSLATORS: a microphone's choice: left as it is.
inline constexpr UiText kUnlocked = uiText("Unlocked");
// TRANSLATORS: heading of the input devices that cannot be muted.
inline constexpr UiText kWithoutLock = uiText("Audio input devices without lock");
// TRANSLATORS: heading of the ten latest events.
inline constexpr UiText kLog = uiText("Log");
inline constexpr UiText kSettings = uiText("Settings");
inline constexpr UiText kAutolock = uiText("Autolock with screensaver/screen lock");
inline constexpr UiText kSoundAlert = uiText("Sound alert when accessed");
inline constexpr UiText kStartAtLogin = uiText("Start at login");
// TRANSLATORS: the setting that opens the locked microphones while the keys are held; the keys stay as they are.
inline constexpr UiText kPushToTalk = uiText("Push-to-talk with Ctrl+Super+Space");
// TRANSLATORS: the push-to-talk key's name in the desktop's shortcut settings.
inline constexpr UiText kPushToTalkShortcut = uiText("Push-to-talk");
// TRANSLATORS: the setting that keeps each microphone's volume where the user put it.
inline constexpr UiText kHoldLevels = uiText("Hold microphone levels");
inline constexpr UiText kSupport = uiText("Support");
inline constexpr UiText kAbout = uiText("About");
inline constexpr UiText kContactUs = uiText("Contact us");
inline constexpr UiText kRateApp = uiText("Rate this app");
inline constexpr UiText kRecommend = uiText("Recommend to a friend");
// TRANSLATORS: a way to recommend the program: by e-mail.
inline constexpr UiText kEmail = uiText("Email");
// TRANSLATORS: a way to recommend the program: by instant message.
inline constexpr UiText kMessages = uiText("Messages");
// TRANSLATORS: copies the address of the program's page in the store.
inline constexpr UiText kCopyStoreLink = uiText("Copy AppStore Link");
inline constexpr UiText kQuit = uiText("Quit");
// TRANSLATORS: a setting's choice.
inline constexpr UiText kOn = uiText("On");
// TRANSLATORS: a setting's choice.
inline constexpr UiText kOff = uiText("Off");
// TRANSLATORS: the first item with one microphone; %@ is its name.
inline constexpr UiText kLockOne = uiText("Lock '%@'");
// TRANSLATORS: the second item with one microphone; %@ is its name.
inline constexpr UiText kUnlockOne = uiText("Unlock '%@'");
inline constexpr UiText kLockAll = uiText("Lock All");
inline constexpr UiText kUnlockAll = uiText("Unlock All");

}  // namespace hushgate::menu_texts

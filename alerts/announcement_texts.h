#pragma once

#include "platform/ui_text.h"

// What notifications and the event log say. Log entries are short, in title
// case, and get " - " and the time after them; notifications are sentences.
// "%@" is filled in with a device's name and must stay in the translation.
namespace hushgate::announcement_texts {

// TRANSLATORS: log entry.
inline constexpr UiText kNoLockableLog = uiText("No Lockable Microphones");
// TRANSLATORS: notification.
inline constexpr UiText kSomeUnlocked = uiText("Some microphones are unlocked");
// TRANSLATORS: log entry.
inline constexpr UiText kSomeUnlockedLog = uiText("Some Microphones Unlocked");
// TRANSLATORS: notification.
inline constexpr UiText kAllUnlocked = uiText("All microphones are unlocked");
// TRANSLATORS: log entry.
inline constexpr UiText kAllUnlockedLog = uiText("All Microphones Unlocked");
// TRANSLATORS: notification.
inline constexpr UiText kAllLocked = uiText("All microphones are locked");
// TRANSLATORS: log entry.
inline constexpr UiText kAllLockedLog = uiText("All Microphones Locked");
// TRANSLATORS: log entry; %@ is the microphone's name.
inline constexpr UiText kOneLockedLog = uiText("'%@' Locked");
// TRANSLATORS: log entry; %@ is the microphone's name.
inline constexpr UiText kOneUnlockedLog = uiText("'%@' Unlocked");
// TRANSLATORS: notification: the microphone was switched off; %@ is its name.
inline constexpr UiText kOneOff = uiText("'%@' is off");
// TRANSLATORS: log entry: the microphone was switched off; %@ is its name.
inline constexpr UiText kOneOffLog = uiText("'%@' Off");
// TRANSLATORS: notification: an application uses the microphone; %@ is its name.
inline constexpr UiText kOneAccessed = uiText("'%@' is accessed");
// TRANSLATORS: log entry: an application uses the microphone; %@ is its name.
inline constexpr UiText kOneAccessedLog = uiText("'%@' Accessed");
// TRANSLATORS: notification and log entry; %@ is the microphone's name.
inline constexpr UiText kWasAccessed = uiText("'%@' was accessed.");
// TRANSLATORS: notification and log entry: someone unmuted a locked microphone
// and it was muted again; %@ is its name.
inline constexpr UiText kWasDenied = uiText("'%@' was denied access.");
// TRANSLATORS: notification and log entry: a locked microphone was unmuted over
// and over within seconds, and muted again each time; %@ is its name.
inline constexpr UiText kLockFought = uiText("Another program is fighting the lock on '%@'.");
// TRANSLATORS: notification: a microphone past the menu's rows was locked; %@ is its name.
inline constexpr UiText kLockedNotListed = uiText("'%@' is locked but not listed");
// TRANSLATORS: log entry for the same; %@ is the microphone's name.
inline constexpr UiText kLockedNotListedLog = uiText("'%@' Locked, Not Listed");
// TRANSLATORS: notification: the microphone stays muted, an unlock did not take; %@ is its name.
inline constexpr UiText kCannotUnlock = uiText("'%@' cannot be unlocked");
// TRANSLATORS: log entry for the same; %@ is the microphone's name.
inline constexpr UiText kCannotUnlockLog = uiText("'%@' Cannot Be Unlocked");
// TRANSLATORS: notification: the microphone's mute does not hold; %@ is its name.
inline constexpr UiText kCannotLock = uiText("'%@' cannot be locked");
// TRANSLATORS: log entry for the same; %@ is the microphone's name.
inline constexpr UiText kCannotLockLog = uiText("'%@' Cannot Be Locked");
// TRANSLATORS: log entry where the desktop offers no global hot keys (a pure
// Wayland session without the shortcuts portal); "hushgatectl toggle" is a
// command and stays as it is.
inline constexpr UiText kHotKeysUnavailable =
    uiText("No hot keys here: bind \"hushgatectl toggle\" in the desktop's keyboard settings");
inline constexpr UiText kPushToTalkUnavailable =
    // TRANSLATORS: notification when push-to-talk is switched on where the desktop gives no global keys
    // (a Wayland session without the shortcuts portal): it stays off.
    uiText("Push-to-talk cannot work here: this desktop gives Hushgate no keys to hold");
// TRANSLATORS: log entry of the same.
inline constexpr UiText kPushToTalkUnavailableLog = uiText("Push-to-talk Unavailable Here");
// TRANSLATORS: log entry: the push-to-talk keys are held and the locked microphones are open.
inline constexpr UiText kOpenWhileHeld = uiText("Microphones Open While Held");
inline constexpr UiText kOpenWhileHeldLong =
    // TRANSLATORS: notification, once, when the push-to-talk keys have been held down for a minute: the
    // locked microphones are still open.
    uiText("The locked microphones are open while the push-to-talk keys are held");
// TRANSLATORS: notification at start: the program ended (a crash, for one) while the push-to-talk
// keys held the locked microphones open; they were muted again when it stopped.
inline constexpr UiText kOpenAtStop = uiText("Microphones were open when Hushgate stopped");
// TRANSLATORS: log entry of the same.
inline constexpr UiText kOpenAtStopLog = uiText("Microphones Were Open When Hushgate Stopped");
// TRANSLATORS: log entry: another application changed a microphone's volume and
// it was set back; the first %@ is the microphone's name, the second the level,
// as in "60%".
inline constexpr UiText kLevelHeldLog = uiText("'%@' Level Held at %@");
// TRANSLATORS: a level in percent, as in the log entry above and the tool tip; %@ is the number.
inline constexpr UiText kLevelPercent = uiText("%@%");
// TRANSLATORS: stands for today's date in the time stamp of a log entry, as in
// "Today, 14:03:10".
inline constexpr UiText kToday = uiText("Today");

}  // namespace hushgate::announcement_texts

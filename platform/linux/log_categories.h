#pragma once

#include <QLoggingCategory>

namespace hushgate {

// The program's diagnostics, one category per part of the desktop backend.
// Every one is off unless QT_LOGGING_RULES turns it on (for instance
// QT_LOGGING_RULES="hushgate.*=true"); what is on goes to the journal.
Q_DECLARE_LOGGING_CATEGORY(lcAudio)          // hushgate.audio: the sound server
Q_DECLARE_LOGGING_CATEGORY(lcTray)           // hushgate.tray: the status item and its menu
Q_DECLARE_LOGGING_CATEGORY(lcNotifications)  // hushgate.notifications: the notification server
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)        // hushgate.desktop: GLib and GIO, applications, addresses
Q_DECLARE_LOGGING_CATEGORY(lcHotKeys)        // hushgate.hotkeys: the X11 key grabs
Q_DECLARE_LOGGING_CATEGORY(lcSession)        // hushgate.session: screen lock and screensaver signals
Q_DECLARE_LOGGING_CATEGORY(lcSettings)       // hushgate.settings: the settings file
Q_DECLARE_LOGGING_CATEGORY(lcControl)        // hushgate.control: requests of other programs refused

}  // namespace hushgate

#include "platform/linux/log_categories.h"

namespace hushgate {

// Below fatal nothing is on until a rule says so.
Q_LOGGING_CATEGORY(lcAudio, "hushgate.audio", QtFatalMsg)
Q_LOGGING_CATEGORY(lcTray, "hushgate.tray", QtFatalMsg)
Q_LOGGING_CATEGORY(lcNotifications, "hushgate.notifications", QtFatalMsg)
Q_LOGGING_CATEGORY(lcDesktop, "hushgate.desktop", QtFatalMsg)
Q_LOGGING_CATEGORY(lcHotKeys, "hushgate.hotkeys", QtFatalMsg)
Q_LOGGING_CATEGORY(lcSession, "hushgate.session", QtFatalMsg)
Q_LOGGING_CATEGORY(lcSettings, "hushgate.settings", QtFatalMsg)
Q_LOGGING_CATEGORY(lcControl, "hushgate.control", QtFatalMsg)

}  // namespace hushgate

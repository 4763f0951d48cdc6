#include "app/app_delegate.h"
#include "app/settings_texts.h"
#include "text/text_format.h"

namespace hushgate {
namespace {

// While changes wait to be saved, they are tried again at least this often
// (every change tries at once too).
constexpr double kSettingsRetryDelay = 60.0;

}  // namespace

void AppDelegate::settingsNotSaved(const SettingsFileTrouble& trouble) {
  // Told once for the first failure; a failure that goes on is not news.
  if (!settingsSaveFailing_) {
    settingsSaveFailing_ = true;
    tellSettingsTrouble(tr(settings_texts::kNotSaved),
                        formatText(tr(settings_texts::kNotSavedDetails), {trouble.reason, trouble.path}));
  }
  if (settingsRetryPending_) return;
  settingsRetryPending_ = true;
  platform_.runLoop.performAfterDelay(this, kSettingsRetryDelay, {kRunLoopCommonModes, kDefaultRunLoopMode}, [this] {
    settingsRetryPending_ = false;
    platform_.defaults.synchronize();
  });
}

void AppDelegate::settingsSaved() { settingsSaveFailing_ = false; }

void AppDelegate::tellUnreadableSettings() {
  const std::optional<SettingsFileTrouble> trouble = platform_.defaults.readTrouble();
  if (!trouble) return;
  tellSettingsTrouble(tr(settings_texts::kNotRead),
                      formatText(tr(settings_texts::kNotReadDetails), {trouble->path, trouble->reason}));
}

void AppDelegate::tellSettingsTrouble(const std::string& title, const std::string& details) {
  // The notification says where and why; the log keeps that it happened.
  UserNotification notification;
  notification.title = title;
  notification.informativeText = details;
  platform_.notificationCenter.deliverNotification(notification);
  notifyPopup(std::nullopt, title, false, images_.statusAlertImage);
}

}  // namespace hushgate

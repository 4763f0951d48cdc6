#pragma once

#include <QApplication>
#include <memory>

#include "platform/linux/dbus_control_service.h"
#include "platform/linux/dbus_screen_lock_center.h"
#include "platform/linux/desktop_hot_key_service.h"
#include "platform/linux/freedesktop_notification_center.h"
#include "platform/linux/gettext_translator.h"
#include "platform/linux/gio_workspace.h"
#include "platform/linux/hold_guardian_process.h"
#include "platform/linux/json_user_defaults.h"
#include "platform/linux/monotonic_host_clock.h"
#include "platform/linux/pulse/pulse_audio_hardware.h"
#include "platform/linux/qt_alert_presenter.h"
#include "platform/linux/qt_application.h"
#include "platform/linux/qt_date_formatter.h"
#include "platform/linux/qt_pasteboard.h"
#include "platform/linux/qt_run_loop.h"
#include "platform/linux/qt_status_bar.h"
#include "platform/linux/resource_bundle.h"
#include "platform/linux/url_sharing_services.h"
#include "platform/linux/xdg_login_items.h"
#include "platform/platform.h"

namespace hushgate {

// The desktop platform of one process: the QApplication and every Linux
// service, alive until the process ends. Made once, in main.
class LinuxPlatform {
 public:
  // `argc` and `argv` go to the QApplication and must outlive it.
  LinuxPlatform(int& argc, char** argv);
  // Over a QApplication made beforehand by makeQApplication.
  explicit LinuxPlatform(std::unique_ptr<QApplication> app);
  // Writes the settings out before anything goes.
  ~LinuxPlatform();
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform& platform() { return platform_; }
  // Who answers the status menu's actions (the application's delegate).
  void setActionResponder(ActionResponder* responder);
  // Once the event loop has ended: no audio callback may reach the delegate
  // while it is destroyed.
  void shutDownAudio() { audio_.shutDown(); }
  PulseAudioHardware& audio() { return audio_; }

  // The program's QApplication, named and set up as every part expects it.
  static std::unique_ptr<QApplication> makeQApplication(int& argc, char** argv);

 private:
  // Runs inside terminate(): nothing queued, delayed or chosen in a menu runs
  // once the program has decided to end, and the settings are on disk.
  void willTerminate();

  // In order of need: the QApplication first, the run loop before the audio
  // backend whose thread queues work on it.
  std::unique_ptr<QApplication> qapp_;
  QtRunLoop runLoop_;
  QtApplication application_;
  ResourceBundle bundle_;
  MonotonicHostClock hostClock_;
  JsonUserDefaults defaults_;
  QtStatusBar statusBar_;
  FreedesktopNotificationCenter notifications_;
  DesktopHotKeyService hotKeys_;
  DbusScreenLockCenter screenLock_;
  GioWorkspace workspace_;
  UrlSharingServices sharing_;
  QtPasteboard pasteboard_;
  QtAlertPresenter alerts_;
  QtDateFormatterFactory dateFormatters_;
  XdgLoginItems loginItems_;
  DbusControlService control_;
  GettextTranslator translator_;
  PulseAudioHardware audio_;
  HoldGuardianProcess holdGuardian_;
  Platform platform_;
};

}  // namespace hushgate

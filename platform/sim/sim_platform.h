#pragma once

#include "platform/platform.h"
#include "platform/sim/call_record.h"
#include "platform/sim/manual_clock.h"
#include "platform/sim/sim_alert_presenter.h"
#include "platform/sim/sim_application.h"
#include "platform/sim/sim_audio_hardware.h"
#include "platform/sim/sim_bundle.h"
#include "platform/sim/sim_control_service.h"
#include "platform/sim/sim_date_formatter_factory.h"
#include "platform/sim/sim_distributed_notification_center.h"
#include "platform/sim/sim_host_clock.h"
#include "platform/sim/sim_hot_key_service.h"
#include "platform/sim/sim_login_items.h"
#include "platform/sim/sim_pasteboard.h"
#include "platform/sim/sim_push_to_talk_guard.h"
#include "platform/sim/sim_run_loop.h"
#include "platform/sim/sim_sharing_services.h"
#include "platform/sim/sim_status_bar.h"
#include "platform/sim/sim_translator.h"
#include "platform/sim/sim_user_defaults.h"
#include "platform/sim/sim_user_notification_center.h"
#include "platform/sim/sim_workspace.h"

namespace hushgate::sim {

// One simulated machine: every service, wired together. The run loop waits for
// the audio listener thread before it looks for work, the host clock and the
// date formatters read the manual clock, and terminating the application stops
// the run loop. Make a fresh one per test, on the thread that acts as main.
class SimPlatform {
 public:
  SimPlatform();
  ~SimPlatform();
  SimPlatform(const SimPlatform&) = delete;
  SimPlatform& operator=(const SimPlatform&) = delete;

  Platform& platform() { return platform_; }

  CallRecord& calls() { return calls_; }
  ManualClock& clock() { return clock_; }
  SimHostClock& hostClock() { return hostClock_; }
  SimRunLoop& runLoop() { return runLoop_; }
  SimAudioHardware& audio() { return audio_; }
  SimApplication& application() { return application_; }
  SimStatusBar& statusBar() { return statusBar_; }
  SimBundle& bundle() { return bundle_; }
  SimUserNotificationCenter& notifications() { return notifications_; }
  SimUserDefaults& defaults() { return defaults_; }
  SimHotKeyService& hotKeys() { return hotKeys_; }
  SimDistributedNotificationCenter& distributedCenter() { return distributedCenter_; }
  SimWorkspace& workspace() { return workspace_; }
  SimSharingServices& sharing() { return sharing_; }
  SimPasteboard& pasteboard() { return pasteboard_; }
  SimAlertPresenter& alerts() { return alerts_; }
  SimDateFormatterFactory& dateFormatters() { return dateFormatters_; }
  SimLoginItems& loginItems() { return loginItems_; }
  SimControlService& control() { return control_; }
  SimTranslator& translator() { return translator_; }
  SimPushToTalkGuard& pushToTalkGuard() { return pushToTalkGuard_; }

 private:
  CallRecord calls_;
  ManualClock clock_;
  SimHostClock hostClock_;
  SimRunLoop runLoop_;
  SimApplication application_;
  SimStatusBar statusBar_;
  SimBundle bundle_;
  SimUserNotificationCenter notifications_;
  SimUserDefaults defaults_;
  SimHotKeyService hotKeys_;
  SimDistributedNotificationCenter distributedCenter_;
  SimWorkspace workspace_;
  SimSharingServices sharing_;
  SimPasteboard pasteboard_;
  SimAlertPresenter alerts_;
  SimDateFormatterFactory dateFormatters_;
  SimLoginItems loginItems_;
  SimControlService control_;
  SimTranslator translator_;
  SimPushToTalkGuard pushToTalkGuard_;
  // After the run loop, so its listener thread stops before anything it may
  // queue work on goes away.
  SimAudioHardware audio_;
  Platform platform_;
};

}  // namespace hushgate::sim

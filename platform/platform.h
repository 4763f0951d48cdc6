#pragma once

#include "platform/alert.h"
#include "platform/application.h"
#include "platform/audio_hardware.h"
#include "platform/bundle.h"
#include "platform/control_service.h"
#include "platform/date_formatter.h"
#include "platform/distributed_notification_center.h"
#include "platform/host_clock.h"
#include "platform/hot_key_service.h"
#include "platform/login_items.h"
#include "platform/menu.h"
#include "platform/pasteboard.h"
#include "platform/push_to_talk_guard.h"
#include "platform/run_loop.h"
#include "platform/sharing_service.h"
#include "platform/status_bar.h"
#include "platform/translator.h"
#include "platform/user_defaults.h"
#include "platform/user_notification_center.h"
#include "platform/workspace.h"

namespace hushgate {

// Every service the logic may use, handed to it by reference. A backend (the
// simulation or the Linux desktop) owns them.
struct Platform {
  AudioHardware& audio;
  RunLoop& runLoop;
  Application& application;
  StatusBar& statusBar;
  Bundle& bundle;
  UserNotificationCenter& notificationCenter;
  UserDefaults& defaults;
  HotKeyService& hotKeys;
  DistributedNotificationCenter& distributedCenter;
  Workspace& workspace;
  SharingServices& sharing;
  Pasteboard& pasteboard;
  AlertPresenter& alerts;
  DateFormatterFactory& dateFormatters;
  HostClock& hostClock;
  LoginItems& loginItems;
  ControlService& control;
  Translator& translator;
  PushToTalkGuard& pushToTalkGuard;
};

}  // namespace hushgate

#include "app/app_delegate.h"

#include "alerts/announcement_texts.h"
#include "app/menu_texts.h"
#include "control/control_center.h"
#include "engine/audio_device.h"
#include "engine/channel_volumes.h"
#include "engine/level_listeners.h"

namespace hushgate {

using namespace announcement_texts;

std::atomic<AppDelegate*> appDelegate{nullptr};

AppDelegate::AppDelegate(Platform& platform)
    : platform_(platform),
      control_(std::make_unique<ControlCenter>(*this, *this, *this, *this, events_, platform)),
      levelHold_(platform.audio, platform.defaults) {
  registerActions();
}

AppDelegate::~AppDelegate() {
  // Outside requests stop before anything they would reach goes.
  control_.reset();
  AppDelegate* self = this;
  appDelegate.compare_exchange_strong(self, nullptr);
  // Nothing the platform still holds may lead back into a delegate that is gone:
  // the tick's request, and the status item's reference to the menu it owns.
  platform_.runLoop.cancelPerforms(this);
  platform_.defaults.setDelegate(nullptr);
  if (statusItem_ != nullptr) statusItem_->setMenu(nullptr);
  if (statusMenu_) statusMenu_->setDelegate(nullptr);
}

void AppDelegate::registerActions() {
  actions_["nop"] = [this] { nop(); };
  actions_["stop"] = [this] { stop(); };
  actions_["lockOnAll"] = [this] { lockOnAll(); };
  actions_["lockOffAll"] = [this] { lockOffAll(); };
  for (int row = 0; row < MicrophoneCapacity; ++row) {
    actions_[lockOnActionName(row)] = [this, row] { setLock(true, row); };
    actions_[lockOffActionName(row)] = [this, row] { setLock(false, row); };
  }
  actions_["autolockOn"] = [this] { setAutolock(true); };
  actions_["autolockOff"] = [this] { setAutolock(false); };
  actions_["soundOn"] = [this] { setSound(true); };
  actions_["soundOff"] = [this] { setSound(false); };
  actions_["autoStartOn"] = [this] { setAutoStart(true); };
  actions_["autoStartOff"] = [this] { setAutoStart(false); };
  actions_["pushToTalkOn"] = [this] { setPushToTalk(true); };
  actions_["pushToTalkOff"] = [this] { setPushToTalk(false); };
  actions_["holdLevelsOn"] = [this] { setHoldLevels(true); };
  actions_["holdLevelsOff"] = [this] { setHoldLevels(false); };
  actions_["about"] = [this] { about(); };
  actions_["ContactUs"] = [this] { ContactUs(); };
  actions_["RateApp"] = [this] { RateApp(); };
  actions_["RecommendWithEmail"] = [this] { RecommendWith(kSharingServiceNameComposeEmail); };
  actions_["RecommendWithMessage"] = [this] { RecommendWith(kSharingServiceNameComposeMessage); };
  actions_["RecommendWithFacebook"] = [this] { RecommendWith(kSharingServiceNamePostOnFacebook); };
  actions_["RecommendWithTwitter"] = [this] { RecommendWith(kSharingServiceNamePostOnTwitter); };
  actions_["RecommendWithAirDrop"] = [this] { RecommendWith(kSharingServiceNameSendViaAirDrop); };
  actions_["RecommendWithLinkedIn"] = [this] { RecommendWith(kSharingServiceNamePostOnLinkedIn); };
  actions_["RecommendWithCopy"] = [this] { RecommendWithCopy(); };
  actions_["GetShutterpost"] = [this] { GetShutterpost(); };
  actions_["LaunchShutterpost"] = [this] { LaunchShutterpost(); };
}

bool AppDelegate::respondsToAction(std::string_view action) const { return actions_.find(action) != actions_.end(); }

void AppDelegate::performAction(std::string_view action) {
  auto found = actions_.find(action);
  if (found != actions_.end()) found->second();
}

void AppDelegate::performOnMainThread(void (AppDelegate::*method)()) {
  platform_.runLoop.performOnMainThread([this, method] { (this->*method)(); });
}

void AppDelegate::performOnMainThread(void (AppDelegate::*method)(AudioObjectID), AudioObjectID object) {
  platform_.runLoop.performOnMainThread([this, method, object] { (this->*method)(object); });
}

// Reports that come while one walk is queued join it: a storm of unmutes, each
// undone by the service, is a walk now and then on the main thread, not thousands.
void AppDelegate::reportRemuted(AudioObjectID device) {
  if (muteReports_.remuted(device)) platform_.runLoop.performOnMainThread([this] { drainMuteReports(); });
}

void AppDelegate::reportMuteChange(AudioObjectID device) {
  if (muteReports_.changed(device)) platform_.runLoop.performOnMainThread([this] { drainMuteReports(); });
}

bool AppDelegate::showToolTip(const std::string& text) {
  if (statusItem_ == nullptr) return false;
  statusItem_->setToolTip(text);
  return true;
}

std::string AppDelegate::appBundleName() const { return platform_.bundle.infoValue("CFBundleName").value_or(""); }

std::string AppDelegate::appShortVersion() const {
  return platform_.bundle.infoValue("CFBundleShortVersionString").value_or("");
}

void AppDelegate::applicationDidFinishLaunching() {
  // 1-2: the delegate is reachable before anything can call back into it.
  appDelegate.store(this);
  registerHotKeys();
  // 3-4
  microphones_ = MicrophoneList();
  menuOpen_ = false;
  // 5: may show the modal About box; start-up continues once it is closed.
  migrateDataVersion();
  // 6
  platform_.notificationCenter.setDelegate(this);
  // 7-8
  logTimeFormatter_ = platform_.dateFormatters.makeDateFormatter();
  logTimeFormatter_->setDateStyle(DateFormatterStyle::Short);
  logTimeFormatter_->setTimeStyle(DateFormatterStyle::Medium);
  logDayFormatter_ = platform_.dateFormatters.makeDateFormatter();
  logDayFormatter_->setDateStyle(logTimeFormatter_->dateStyle());
  logDayFormatter_->setTimeStyle(DateFormatterStyle::None);
  // 9
  statusItem_ = &platform_.statusBar.statusItemWithLength(kVariableStatusItemLength);
  statusItem_->setHighlightMode(true);
  // 10
  Image* blank = platform_.bundle.imageNamed("Status blank");
  Image* lock = platform_.bundle.imageNamed("Status lock");
  Image* alert = platform_.bundle.imageNamed("Status alert");
  Image* open = platform_.bundle.imageNamed("Status open");
  Image* info = platform_.bundle.imageNamed("Icon info");
  for (Image* image : {blank, lock, alert, open, info}) image->setTemplate(true);
  images_ = {blank, lock, alert, open, info};
  // 11-14
  statusItem_->setImage(images_.statusBlankImage);
  statusMenu_ = std::make_unique<Menu>();
  statusMenu_->setDelegate(this);
  statusItem_->setToolTip(appBundleName());
  statusItem_->setMenu(statusMenu_.get());
  // 15: the log rows start empty, and so do the log slots.
  items_ = buildStatusMenu(*statusMenu_, images_.iconInfoImage, platform_.translator);
  log_.logTexts.fill("");
  log_.logImages.fill(nullptr);
  // 16
  std::tie(items_.autolockOnItem, items_.autolockOffItem) =
      attachSettingsSubmenu(*items_.autolockItem, "autolockOn", "autolockOff", platform_.translator);
  setAutolock(platform_.defaults.boolForKey("AutoLock"));
  // 17
  for (const auto& name : {kScreenIsLockedNotification, kScreenIsUnlockedNotification, kScreensaverDidStartNotification,
                           kScreensaverDidStopNotification})
    platform_.distributedCenter.addObserver(
        this, name, [this](const std::string& posted) { screenChange(posted); },
        NotificationSuspensionBehavior::DeliverImmediately);
  // 18
  std::tie(items_.soundOnItem, items_.soundOffItem) =
      attachSettingsSubmenu(*items_.soundItem, "soundOn", "soundOff", platform_.translator);
  setSound(platform_.defaults.boolForKey("Sound"));
  // 19
  std::tie(items_.autoStartOnItem, items_.autoStartOffItem) =
      attachSettingsSubmenu(*items_.autoStartItem, "autoStartOn", "autoStartOff", platform_.translator);
  setAutoStart(platform_.defaults.boolForKey("AutoStart"));
  std::tie(items_.pushToTalkOnItem, items_.pushToTalkOffItem) =
      attachSettingsSubmenu(*items_.pushToTalkItem, "pushToTalkOn", "pushToTalkOff", platform_.translator);
  setPushToTalk(platform_.defaults.boolForKey("PushToTalk"));
  std::tie(items_.holdLevelsOnItem, items_.holdLevelsOffItem) =
      attachSettingsSubmenu(*items_.holdLevelsItem, "holdLevelsOn", "holdLevelsOff", platform_.translator);
  restoreHoldLevels(platform_.defaults.boolForKey("HoldLevels"));
  // 20-22
  platform_.audio.addPropertyListener(kAudioObjectSystemObject, kDevicesAddress, onDeviceListChanged, this);
  platform_.audio.addPropertyListener(kAudioObjectSystemObject, kRemutedAddress, onRemuted, this);
  platform_.audio.addPropertyListener(kAudioObjectSystemObject, kLevelRestoredAddress, onLevelRestored, this);
  updateDeviceList();
  initLog();
  // 23-24
  announceStartupSummary();
  tellUnreadableSettings();
  // Saves run after the turn that asked for them, so the first is after this.
  platform_.defaults.setDelegate(this);
  // Said after the summary, so it is the newest entry of the log.
  if (platform_.pushToTalkGuard.takeOpenAtStopMark())
    notifyPopup(tr(kOpenAtStop), tr(kOpenAtStopLog), true, images_.statusAlertImage);
  Timer();
  startupFinished_ = true;
  control_->start();
}

void AppDelegate::announceStartupSummary() {
  if (microphones_.empty()) {
    notifyPopup(tr(menu_texts::kNoLockable), tr(kNoLockableLog), false, images_.statusAlertImage);
    return;
  }
  switch (lockSummary()) {
    case Mixed:
      notifyPopup(tr(kSomeUnlocked), tr(kSomeUnlockedLog), false, images_.statusOpenImage);
      break;
    case NoneLocked:
      notifyPopup(tr(kAllUnlocked), tr(kAllUnlockedLog), false, images_.statusOpenImage);
      break;
    case AllLocked:
      notifyPopup(tr(kAllLocked), tr(kAllLockedLog), false, images_.statusLockImage);
      break;
  }
}

void AppDelegate::stop() {
  platform_.runLoop.cancelPerforms(this);
  // The program is going: a save that fails now has nobody left to tell.
  platform_.defaults.setDelegate(nullptr);
  platform_.distributedCenter.removeObserver(this);
  const LockSummary summary = lockSummary();
  // No device that comes from here on is muted on the program's behalf, and
  // those muted so that are given their mute back.
  // A hold in progress ends here too: what follows unmutes every microphone.
  if (pushToTalkHeld_) platform_.pushToTalkGuard.holdEnded();
  pushToTalkHeld_ = false;
  pushToTalkOpen_.clear();
  platform_.audio.setNewDeviceRule({});
  publishedRule_ = NewDeviceRule{};
  platform_.audio.setLockRule({});
  publishedLockRule_ = LockRule{};
  platform_.audio.setLevelRule({});
  // Every microphone is unmuted, locked or not; the lock flags and the unlock
  // memory stay, so the next start locks the same microphones again.
  for (const Microphone& microphone : microphones_)
    if (setInputMute(platform_.audio, microphone.deviceId, 0) == kAudioNoError)
      rememberProgramMute(microphone.uid, false);
  if (summary != NoneLocked) notifyPopup(tr(kAllUnlocked), tr(kAllUnlockedLog), false, images_.statusOpenImage);
  saveLog();
  platform_.application.terminate();
}

void AppDelegate::menuDidClose(Menu&) { menuOpen_ = false; }

}  // namespace hushgate

#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "alerts/clock.h"
#include "alerts/event_log.h"
#include "alerts/status_images.h"
#include "app/status_menu.h"
#include "control/level_requests.h"
#include "control/lock_requests.h"
#include "control/microphone_view.h"
#include "control/tool_tip_display.h"
#include "engine/autolock.h"
#include "engine/engine_events.h"
#include "engine/fight_watch.h"
#include "engine/level_hold.h"
#include "engine/microphone_list.h"
#include "engine/mute_evidence.h"
#include "engine/mute_reports.h"
#include "engine/pending_devices.h"
#include "platform/platform.h"

namespace hushgate {

class AppDelegate;
class ControlCenter;

// The one delegate of the process, for the audio and hot-key callbacks; set as
// the first step of start-up.
extern std::atomic<AppDelegate*> appDelegate;

// The application's one delegate: start-up and quit, every menu action by name,
// the status menu's delegate and the notification centre's delegate. The state
// of every subsystem lives in plain structs it owns; the methods of each
// subsystem are defined in that subsystem's folder.
class AppDelegate : public ApplicationDelegate,
                    public ActionResponder,
                    public MenuDelegate,
                    public UserNotificationCenterDelegate,
                    public UserDefaultsDelegate,
                    public MicrophoneView,
                    public LockRequests,
                    public LevelRequests,
                    public ToolTipDisplay {
 public:
  explicit AppDelegate(Platform& platform);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // Start-up and quit (app/).
  void applicationDidFinishLaunching() override;
  void stop();
  bool respondsToAction(std::string_view action) const override;
  void performAction(std::string_view action) override;
  void nop() {}
  // Queues a method to run on the main thread; safe from any thread.
  void performOnMainThread(void (AppDelegate::*method)());
  void performOnMainThread(void (AppDelegate::*method)(AudioObjectID), AudioObjectID object);
  // The audio service muted the device again under the lock rule; safe from any
  // thread. The main thread runs muteChange for it, as for any unmute it sees.
  void reportRemuted(AudioObjectID device);
  // The audio service saw the device's mute change; safe from any thread.
  void reportMuteChange(AudioObjectID device);

  // Status menu (app/).
  void menuWillOpen(Menu& menu) override;
  void menuDidClose(Menu& menu) override;

  // Hot keys (app/).
  void registerHotKeys();
  OSStatus hotKeyHandler(const HotKeyPressedEvent& event);
  OSStatus hotKeyReleasedHandler(const HotKeyPressedEvent& event);
  bool openingPressAllowed(const HotKeyPressedEvent& event) const;

  // Preferences (app/).
  void migrateDataVersion();
  void setSound(bool on);
  void setAutolock(bool on);
  void setAutoStart(bool on);
  void setPushToTalk(bool on);
  // The settings file (app/settings_storage.cpp).
  void settingsNotSaved(const SettingsFileTrouble& trouble) override;
  void settingsSaved() override;
  void setHoldLevels(bool on);
  // The stored switch at start-up: the remembered levels are held again.
  void restoreHoldLevels(bool on);

  // Microphone engine (engine/).
  void updateDeviceList();
  void setLock(bool lock, int ofMic);
  void setLockAll(int lock);
  void lockOnAll() { setLockAll(1); }
  void lockOffAll() { setLockAll(0); }
  void muteChange();
  // muteChange, for a change the audio service reported on this device.
  void muteChangeOf(AudioObjectID device);
  // A contended switch showed a change: its watch takes it in.
  void noteSwitchChange(AudioObjectID device);
  // The reports gathered so far: taken in by one walk, at once or, right after
  // a walk that found a denial, once the interval since it is over.
  void drainMuteReports();
  void walkMuteReports();
  // Locks or unlocks the microphone with this UID, whether the menu gives it a
  // row or not; false when no microphone has it. Unlocking unmutes, as the
  // row's "Unlocked" does.
  bool setLockForUid(const std::string& uid, bool lock);
  // The control interface's requests: the same as the menu's actions.
  void requestLockAll(bool lock) override { setLockAll(lock ? 1 : 0); }
  bool requestLock(const std::string& uid, bool lock) override { return setLockForUid(uid, lock); }
  // The summary over every microphone, with a row or without.
  LockSummary lockSummary() const override { return microphones_.lockAllState(); }
  void checkAccess();
  void screenChange(const std::string& name);
  // While held, the locked microphones are open: their rows stay locked and
  // their unlock memory is untouched, but their mute is lifted until the
  // release, which mutes them again. Never while the screen is covered.
  void setPushToTalkHeld(bool held);
  // Held levels (engine/level_control.cpp). A volume change seen on the main
  // thread, and one the audio service set back, safe from any thread.
  void levelChangeOf(AudioObjectID device);
  void reportLevelChange(AudioObjectID device);
  void reportLevelRestored(AudioObjectID device);
  // The user's level for the microphone, in percent; none releases it.
  LevelHold::Outcome holdLevel(const std::string& uid, std::optional<int> percent);
  ControlAnswer requestHeldLevel(const std::string& uid, std::optional<int> percent) override;
  std::map<std::string, int> heldLevels() const override { return levelHold_.heldPercents(); }
  bool levelsHeld() const override { return levelHold_.enabled(); }

  // Alerts and event log (alerts/).
  void notifyPopup(const std::optional<std::string>& title, const std::optional<std::string>& log, bool withSound,
                   const Image* image);
  bool shouldPresentNotification(const UserNotification& notification) override;
  // The use or denial alert of the microphone at this index of the list, at
  // most one per blink window.
  void alertEventMic(int index, bool denied);
  void initLog();
  void saveLog();
  void syncLog();
  void syncDayLog();
  bool syncImages();
  void Timer();
  void setTime();

  // Companion app and support (companion/).
  void GetShutterpost();
  void LaunchShutterpost();
  void about();
  void ContactUs();
  void RateApp();
  void RecommendWith(const std::string& serviceName);
  void RecommendWithCopy();

  // State, readable by tests.
  const MicrophoneList& microphones() const override { return microphones_; }
  bool autolockHoldsMicrophones() const override { return autolockEnabled_ && autolock_.screenWasCovered; }
  bool openForPushToTalkHold(AudioObjectID device) const override { return openForPushToTalk(device); }
  const EventLog& eventLog() const { return log_; }
  const StatusMenuItems& items() const { return items_; }
  const StatusImages& images() const { return images_; }
  const Clock& clock() const override { return clock_; }
  const Autolock& autolock() const { return autolock_; }
  // The engine's transitions, typed, for what reports them beyond the announcements.
  EngineEvents& engineEvents() { return events_; }
  // The control interface's logic (control/).
  ControlCenter& controlCenter() { return *control_; }
  Menu* statusMenu() const { return statusMenu_.get(); }
  StatusItem* statusItem() const { return statusItem_; }
  bool showToolTip(const std::string& text) override;
  bool menuOpen() const { return menuOpen_; }
  bool soundEnabled() const { return soundEnabled_; }
  bool autolockEnabled() const { return autolockEnabled_; }
  bool startupFinished() const { return startupFinished_; }
  bool pushToTalkEnabled() const { return pushToTalkEnabled_; }
  bool pushToTalkHeld() const { return pushToTalkHeld_; }
  // Whether this device is open for the hold in progress.
  bool openForPushToTalk(AudioObjectID device) const { return pushToTalkOpen_.contains(device); }

 private:
  void registerActions();
  // The microphones a level can be held for: every microphone listed.
  std::vector<HoldableMicrophone> holdableMicrophones() const;
  // After a discovery pass.
  void holdListedLevels();
  void tellLevelHeld(const HoldableMicrophone& microphone);
  // The program wrote the device's volume: that is no sign of use.
  void levelWritten(AudioObjectID device);
  void heldLevelsMayHaveChanged(const std::map<std::string, int>& before);
  void registerPushToTalkHotKey();
  void announceStartupSummary();
  // Discovery's phases (engine/device_discovery.cpp): who each listed device
  // is and whether it is to be locked; what it is and whether its switch
  // works; the new list of microphones; and the menu laid out from it.
  struct FoundDevice;
  std::vector<FoundDevice> identifyDevices(const std::vector<AudioObjectID>& listed);
  // True when a switch to be locked has yet to show whether it works.
  bool probeDevices(std::vector<FoundDevice>& found);
  // The devices without lock, for the menu, and those of them wanted locked.
  struct Unlockable {
    std::vector<std::string> names;
    std::vector<std::pair<AudioObjectID, std::string>> wantedLocked;
  };
  // The list before the pass goes to `before`.
  Unlockable commitMicrophones(std::vector<FoundDevice>& found, MicrophoneList& before);
  void layOutMicrophoneSection(const std::vector<std::string>& unlockableNames);
  // setLock's steps, for the microphone at this index of the list; a discovery
  // pass leaves an unlocked device's mute as it is. True when the lock changed.
  bool applyLock(bool lock, std::size_t index, bool unmuteWhenUnlocked);
  // The row's check marks, when the microphone has a row.
  void syncRowLockState(std::size_t index);
  // setLockAll(0): every unmute first, then the announcement of what took.
  void unlockAll();
  void syncLockAllStates();
  // What a pass would decide for a device it has not seen, handed to the audio
  // service whenever it changes, so that such a device is muted the moment it
  // appears rather than when the pass gets to it.
  NewDeviceRule newDeviceRule() const;
  // The UIDs of the locked microphones, rows and past them, handed over with the
  // new-device rule so the audio service mutes them again on its own thread.
  LockRule lockRule() const;
  void publishRules();
  // Once per microphone while it has no row.
  void tellNotListed(Microphone& microphone);
  // Registers those of the six device listeners the device does not have yet.
  void watchDevice(AudioObjectID device);
  // muteChange's walk; `announce` false for a retry, whose denials were announced.
  void enforceLocks(bool announce);
  void scheduleMuteRetry(bool newLock = false);
  // Writes 0 and says whether the device showed it: an unlock that did not take
  // leaves the row locked, as the device is.
  bool unmuteTook(AudioObjectID device);
  // The switches still open when their time is up get one more look; those that
  // never showed the mute are then listed without lock.
  void judgeSwitches();
  void scheduleSwitchVerdict();
  void noteMuteRead(AudioObjectID device, int32_t mute);
  // Once per device while it is listed.
  void tellCannotLock(AudioObjectID device, const std::string& name);
  void tellCannotUnlock(const std::string& name);
  // The memory of whether the device's mute is the program's own.
  void rememberProgramMute(const std::optional<std::string>& uid, bool muted);
  bool programMuted(const std::optional<std::string>& uid) const;
  void scheduleListRetry();
  void refillCompanionMenu();
  void tellUnreadableSettings();
  void tellSettingsTrouble(const std::string& title, const std::string& details);
  std::string appBundleName() const;
  std::string appShortVersion() const;
  // The text in the user's language, before anything is filled into it.
  std::string tr(UiText text) const { return platform_.translator.translate(text); }

  Platform& platform_;
  std::map<std::string, std::function<void()>, std::less<>> actions_;

  MicrophoneList microphones_;
  EventLog log_;
  StatusMenuItems items_;
  StatusImages images_;
  Clock clock_;
  Autolock autolock_;
  EngineEvents events_;
  std::unique_ptr<ControlCenter> control_;
  std::unique_ptr<Menu> statusMenu_;
  StatusItem* statusItem_ = nullptr;
  std::unique_ptr<DateFormatter> logTimeFormatter_;
  std::unique_ptr<DateFormatter> logDayFormatter_;
  bool menuOpen_ = false;
  bool soundEnabled_ = false;
  bool autolockEnabled_ = false;
  bool startupFinished_ = false;
  bool pushToTalkEnabled_ = false;
  bool pushToTalkRegistered_ = false;
  // Neither the desktop nor an X server gives this program any key.
  bool hotKeysUnavailable_ = false;
  bool pushToTalkHeld_ = false;
  // The locked devices the hold in progress unmuted, muted again on release.
  std::set<AudioObjectID> pushToTalkOpen_;
  LevelHold levelHold_;
  PendingDevices reportedLevels_;
  PendingDevices changedLevels_;
  // Counts the push-to-talk holds that opened something, so that a reminder
  // due for one hold is not told in the next.
  uint64_t pushToTalkHolds_ = 0;
  bool inDiscoveryPass_ = false;
  std::optional<NewDeviceRule> publishedRule_;
  std::optional<LockRule> publishedLockRule_;
  // Devices the audio service muted again that muteChange has not announced yet,
  // with how many unmutes it undid: it reads them muted already, and each unmute
  // still counts as a denial.
  std::map<AudioObjectID, int> remutedByService_;
  // Denials by UID: many in a short time are told as a fight.
  FightWatch fights_;
  // Reported from the audio thread, not yet taken in by the main thread.
  MuteReports muteReports_;
  // When a walk last found a denial: under a storm, the next walk waits out the
  // rest of kDenialWalkInterval, while the service holds the lock meanwhile.
  std::optional<double> lastDenialWalk_;
  // The device listeners that took, one bit per address, for the devices still
  // listed: a device keeps one set of listeners across passes, and one that is
  // listed under a new id gets its own.
  std::map<AudioObjectID, unsigned> watched_;
  // A locked device whose mute did not take is tried again shortly after.
  bool muteRetryPending_ = false;
  int muteRetries_ = 0;
  // Devices to be locked whose test has not shown that their switch works, by id,
  // while they are listed: what they have shown so far, whether their time to show
  // it is up, and whether the user was told that they cannot be locked.
  struct SwitchWatch {
    MuteEvidence muted{1};
    bool judged = false;
    bool told = false;
  };
  std::map<AudioObjectID, SwitchWatch> switchWatch_;
  bool judgePending_ = false;
  // Saves of the settings fail since the last one told of.
  bool settingsSaveFailing_ = false;
  bool settingsRetryPending_ = false;
  // A device list that cannot be read is read again shortly after.
  bool listRetryPending_ = false;
  int listRetries_ = 0;
};

}  // namespace hushgate

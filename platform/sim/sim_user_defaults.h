#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/run_loop.h"
#include "platform/sim/call_record.h"
#include "platform/user_defaults.h"

namespace hushgate::sim {

// Settings and the per-device unlock memory in two separate maps. Every write the
// program makes is counted and logged; preset() fills values as an earlier run
// would have left them, without counting.
//
// Saving: on a disk that works a change is saved as it is made. While
// failSaves() holds a reason, and afterwards until a save succeeds, changes are
// saved as the real file is, once at the end of the turn, and each save tells
// the delegate how it went.
class SimUserDefaults : public UserDefaults {
 public:
  static inline const std::string kFilePath = "/home/user/.config/hushgate/settings.json";

  SimUserDefaults(CallRecord& record, RunLoop& runLoop) : record_(record), runLoop_(runLoop) {}

  std::optional<DefaultsValue> objectForKey(const std::string& key) const override;
  void setObject(const std::string& key, const DefaultsValue& value) override;
  std::optional<bool> deviceUnlockedForUid(const std::string& uid) const override;
  void setDeviceUnlockedForUid(const std::string& uid, bool unlocked) override;
  // Not logged: the program reads it whenever a lock changes.
  std::set<std::string> uidsRememberedUnlocked() const override;
  // Not logged either, and not among writeCount(): programMuteLog() has them.
  bool deviceMutedByProgramForUid(const std::string& uid) const override;
  void setDeviceMutedByProgramForUid(const std::string& uid, bool muted) override;
  // Not among writeCount() either.
  std::optional<std::vector<float>> deviceHeldLevelForUid(const std::string& uid) const override;
  void setDeviceHeldLevelForUid(const std::string& uid, const std::optional<std::vector<float>>& level) override;
  void forgetHeldLevels() override { heldLevels_.clear(); }
  const std::map<std::string, std::vector<float>>& heldLevels() const { return heldLevels_; }

  void setDelegate(UserDefaultsDelegate* delegate) override { delegate_ = delegate; }
  void synchronize() override;
  std::optional<SettingsFileTrouble> readTrouble() const override { return readTrouble_; }

  // Test driver.
  // While set, every save fails with this reason; none lets saves succeed again.
  void failSaves(std::optional<std::string> reason) { saveFailure_ = std::move(reason); }
  void presetReadTrouble(const SettingsFileTrouble& trouble) { readTrouble_ = trouble; }
  bool hasUnsavedChanges() const { return unsaved_; }
  int failedSaves() const { return failedSaves_; }
  int savesAfterFailure() const { return savesAfterFailure_; }
  void preset(const std::string& key, const DefaultsValue& value) { values_[key] = value; }
  void presetDeviceUnlocked(const std::string& uid, bool unlocked) { deviceMemory_[uid] = unlocked; }
  void presetDeviceMutedByProgram(const std::string& uid, bool muted) { programMuted_[uid] = muted; }
  void erase(const std::string& key) { values_.erase(key); }

  const std::map<std::string, DefaultsValue>& values() const { return values_; }
  const std::map<std::string, bool>& deviceMemory() const { return deviceMemory_; }
  // Writes of settings and of the unlock memory together.
  int writeCount() const { return static_cast<int>(writeLog_.size() + deviceWriteLog_.size()); }
  const std::vector<std::pair<std::string, DefaultsValue>>& writeLog() const { return writeLog_; }
  const std::vector<std::pair<std::string, bool>>& deviceWriteLog() const { return deviceWriteLog_; }
  const std::vector<std::pair<std::string, bool>>& programMuteLog() const { return programMuteLog_; }

 private:
  void changed();
  void save();

  CallRecord& record_;
  RunLoop& runLoop_;
  UserDefaultsDelegate* delegate_ = nullptr;
  std::optional<std::string> saveFailure_;
  std::optional<SettingsFileTrouble> readTrouble_;
  bool unsaved_ = false;
  bool saveQueued_ = false;
  int failedSaves_ = 0;
  int savesAfterFailure_ = 0;
  std::map<std::string, DefaultsValue> values_;
  std::map<std::string, bool> deviceMemory_;
  std::vector<std::pair<std::string, DefaultsValue>> writeLog_;
  std::vector<std::pair<std::string, bool>> deviceWriteLog_;
  std::map<std::string, bool> programMuted_;
  std::vector<std::pair<std::string, bool>> programMuteLog_;
  std::map<std::string, std::vector<float>> heldLevels_;
};

}  // namespace hushgate::sim

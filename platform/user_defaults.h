#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace hushgate {

// A stored value of a type the program never writes itself (a number, null,
// a list, a dictionary): present, but neither a boolean nor a text.
struct OtherValue {
  bool operator==(const OtherValue&) const = default;
};

using DefaultsValue = std::variant<bool, std::string, OtherValue>;

// Why the settings file could not be read or saved: the file, and the reason
// in the user's language.
struct SettingsFileTrouble {
  std::string path;
  std::string reason;
  bool operator==(const SettingsFileTrouble&) const = default;
};

// Told how the saving of the settings goes. Saves happen after the changes
// that asked for them (at the end of the event loop's turn), never inside one.
class UserDefaultsDelegate {
 public:
  virtual ~UserDefaultsDelegate() = default;
  // A save failed: the changes stay pending, for the next change or synchronize().
  virtual void settingsNotSaved(const SettingsFileTrouble& trouble) = 0;
  // The pending changes were saved.
  virtual void settingsSaved() = 0;
};

// The user's stored settings. A missing key reads as absent; a stored value
// of any type is present, and the typed readers take only their own type
// (NO for a boolean, absent for a text).
class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  virtual std::optional<DefaultsValue> objectForKey(const std::string& key) const = 0;
  virtual void setObject(const std::string& key, const DefaultsValue& value) = 0;

  bool boolForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return false;
    const bool* flag = std::get_if<bool>(&*value);
    return flag != nullptr && *flag;
  }
  std::optional<std::string> stringForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return std::nullopt;
    const std::string* text = std::get_if<std::string>(&*value);
    if (text == nullptr) return std::nullopt;
    return *text;
  }
  void setBool(const std::string& key, bool value) { setObject(key, DefaultsValue{value}); }
  void setString(const std::string& key, const std::string& value) { setObject(key, DefaultsValue{value}); }

  // The per-device unlock memory lives in a key space of its own, keyed by the
  // device's UID, so that no device name can reach a setting or the log.
  virtual std::optional<bool> deviceUnlockedForUid(const std::string& uid) const = 0;
  virtual void setDeviceUnlockedForUid(const std::string& uid, bool unlocked) = 0;
  // Every UID whose memory reads unlocked.
  virtual std::set<std::string> uidsRememberedUnlocked() const = 0;
  // In the same key space: whether the mute on the device is the program's own,
  // set while the program holds it locked and cleared when the program lifts its
  // mute. A device that comes back muted to an unlocked row has that mute lifted
  // only when it was the program's; a mute set elsewhere is the user's.
  virtual bool deviceMutedByProgramForUid(const std::string& uid) const = 0;
  virtual void setDeviceMutedByProgramForUid(const std::string& uid, bool muted) = 0;
  // In the same key space: the level held for the device, every channel (see
  // LevelRule), kept across runs; empty when the user released it. None: the
  // program holds no memory of it.
  virtual std::optional<std::vector<float>> deviceHeldLevelForUid(const std::string& uid) const = 0;
  // None forgets it.
  virtual void setDeviceHeldLevelForUid(const std::string& uid, const std::optional<std::vector<float>>& level) = 0;
  virtual void forgetHeldLevels() = 0;

  virtual void setDelegate(UserDefaultsDelegate* delegate) = 0;
  // Saves the pending changes now; nothing when none is pending.
  virtual void synchronize() = 0;
  // Set when the stored settings could not be read at start: this run keeps
  // its settings in memory only and leaves the file as it is.
  virtual std::optional<SettingsFileTrouble> readTrouble() const = 0;
};

}  // namespace hushgate

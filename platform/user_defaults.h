#pragma once

#include <optional>
#include <string>
#include <variant>

namespace hushgate {

using DefaultsValue = std::variant<bool, std::string>;

// The user's stored settings. A missing key, or a value of another type, reads
// as absent (NO for booleans).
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
};

}  // namespace hushgate

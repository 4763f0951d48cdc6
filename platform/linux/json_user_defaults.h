#pragma once

#include <QJsonObject>
#include <QTimer>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/user_defaults.h"

namespace hushgate {

// The user defaults as one JSON file, settings.json, in a directory of its own:
//
//   {
//     "settings": { "Sound": true, "DataVersion": "2.0", "Log event 0": "...", ... },
//     "devices":  { "<device UID>": true, ... },
//     "programMuted": { "<device UID>": true, ... },
//     "heldLevels": { "<device UID>": [0.6, 0.6], ... }
//   }
//
// "settings" holds every key the program names (strings and booleans only);
// "devices" is the per-device unlock memory (true = unlocked), keyed by the
// UID exactly as the audio system gives it. The two are separate objects so
// that a device whose UID happens to be "AutoLock" or "Log event 0" can never
// reach a setting. "programMuted" lists the devices whose mute is the program's
// own lock (an entry is removed when the program lifts it). "heldLevels" is the
// level held for each device, one number per channel (1 = 100 %), [] when the
// user released it; an entry that is not a list of numbers from 0 to 4 reads
// as absent. For both, a member that is not
// an object reads as empty and is replaced at the next change. A setting of any other JSON type (a number, null, a
// list, an object) reads as an OtherValue, present but neither boolean nor text, and is left in the file as it is until
// the key is set again; an OtherValue set is stored as null. A device entry that is not a boolean reads as absent.
// Other top-level members are kept too.
//
// The file is loaded once at construction. Changes are coalesced: the first
// change of an event-loop turn arms a zero-time timer, and the whole file is
// written once at the end of that turn; flush() writes at once (at quit). A
// write that fails (a full disk, a directory that cannot be made) leaves the
// changes pending and the old file as it was; the delegate is told the reason. Every
// write replaces the file atomically (a temporary file in the same directory,
// fsync, rename, fsync of the directory), so a crash at any moment leaves
// either the old or the new file. The file is mode 0600, the directory 0700.
//
// A file that cannot be read as this format is renamed aside to
// settings.json.corrupt-<UTC time stamp> and never written over; the program
// then starts as with no file. If even that rename fails, nothing is written
// for the rest of the run rather than lose the user's file.
//
// A file that cannot be read right now is left as it is, and nothing is
// written for the rest of the run, which keeps its settings in memory; one
// line on standard error says so, and readTrouble() gives its path and reason. That is a read error, and anything but a
// regular file of at most 1 MiB: a symbolic link, a FIFO, a device, a
// directory. The directory is taken only as a directory of its own, never
// through a symbolic link, so no link can have its target's mode changed.
//
// Main thread only; needs a QCoreApplication for the coalescing timer.
class JsonUserDefaults : public UserDefaults {
 public:
  explicit JsonUserDefaults(std::string directory);
  ~JsonUserDefaults() override;
  JsonUserDefaults(const JsonUserDefaults&) = delete;
  JsonUserDefaults& operator=(const JsonUserDefaults&) = delete;

  // $XDG_CONFIG_HOME/hushgate, or ~/.config/hushgate when that is unset or
  // not absolute (which the XDG rules say to ignore).
  static std::string defaultDirectory();
  static constexpr const char* kFileName = "settings.json";

  std::optional<DefaultsValue> objectForKey(const std::string& key) const override;
  void setObject(const std::string& key, const DefaultsValue& value) override;
  std::optional<bool> deviceUnlockedForUid(const std::string& uid) const override;
  void setDeviceUnlockedForUid(const std::string& uid, bool unlocked) override;
  std::set<std::string> uidsRememberedUnlocked() const override;
  bool deviceMutedByProgramForUid(const std::string& uid) const override;
  void setDeviceMutedByProgramForUid(const std::string& uid, bool muted) override;
  std::optional<std::vector<float>> deviceHeldLevelForUid(const std::string& uid) const override;
  void setDeviceHeldLevelForUid(const std::string& uid, const std::optional<std::vector<float>>& level) override;
  void forgetHeldLevels() override;

  void setDelegate(UserDefaultsDelegate* delegate) override { delegate_ = delegate; }
  void synchronize() override { flush(); }
  std::optional<SettingsFileTrouble> readTrouble() const override { return readTrouble_; }

  // Writes the file now if anything changed since the last write; the
  // delegate hears how it went.
  void flush();

  std::string filePath() const;

 private:
  enum class DirectoryState {
    Usable,       // a directory of its own (made private if it was not)
    Unavailable,  // missing and cannot be made now
    Refused,      // a symbolic link or something else in its place
  };

  void load();
  void setAside();
  DirectoryState checkDirectory();
  // The file cannot be read right now: leave it alone, write nothing this
  // run, and say so once on standard error.
  void keepInMemory(const std::string& reason);
  void removeStaleTemporaries();
  void markDirty();
  // False with the reason in `failure` when the file was not replaced.
  bool writeFile(const QByteArray& contents, std::string& failure);

  std::string directory_;
  QJsonObject root_;
  QJsonObject settings_;
  QJsonObject devices_;
  QJsonObject programMuted_;
  QJsonObject heldLevels_;
  bool dirty_ = false;
  bool writable_ = true;
  bool reported_ = false;
  bool constructed_ = false;
  std::optional<SettingsFileTrouble> readTrouble_;
  UserDefaultsDelegate* delegate_ = nullptr;
  QTimer flushTimer_;
};

}  // namespace hushgate

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/microphone.h"

namespace hushgate {

enum LockSummary : int32_t { AllLocked = 1, NoneLocked = 0, Mixed = -1 };

// Every lockable microphone of the last discovery pass, in the order of the
// system's device list: the one collection the engine locks, enforces, watches
// and reports on.
class MicrophoneList {
 public:
  MicrophoneList() = default;
  explicit MicrophoneList(std::vector<Microphone> microphones) : microphones_(std::move(microphones)) {}

  std::size_t size() const { return microphones_.size(); }
  bool empty() const { return microphones_.empty(); }
  Microphone& operator[](std::size_t index) { return microphones_[index]; }
  const Microphone& operator[](std::size_t index) const { return microphones_[index]; }
  auto begin() { return microphones_.begin(); }
  auto end() { return microphones_.end(); }
  auto begin() const { return microphones_.begin(); }
  auto end() const { return microphones_.end(); }

  // Mixed for an empty list: with nothing to lock, neither "all" nor "none" is true.
  LockSummary lockAllState() const;
  // The first microphone whose UID equals `uid`, or -1; a missing UID matches nothing.
  int indexForUid(const std::optional<std::string>& uid) const;
  // The microphone that holds this device id, or -1.
  int indexForDevice(AudioObjectID device) const;
  // The microphone that holds this device id, or null.
  const Microphone* forDevice(AudioObjectID device) const;
  const Microphone* forUid(const std::optional<std::string>& uid) const;
  // Whether a microphone of the list holds this device id and is locked.
  bool isLocked(AudioObjectID device) const;
  // A name as a menu row, a log row or a notification shows it: shortened, and
  // told apart from every microphone's of the list.
  std::string shownName(std::string_view name) const;

 private:
  std::vector<Microphone> microphones_;
};

}  // namespace hushgate

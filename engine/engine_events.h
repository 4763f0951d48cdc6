#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/microphone_table.h"
#include "platform/audio_hardware.h"

namespace hushgate {

enum class EngineEventKind {
  Locked,
  Unlocked,
  // An application started using the microphone; `users` says who.
  AccessBegan,
  // Still in use, by a different set of applications.
  UsersChanged,
  AccessEnded,
  // Another party unmuted a locked microphone and it was muted again.
  AccessDenied,
  // A discovery pass rewrote the table: rows may have come, gone or been renamed.
  DeviceListChanged,
  // Who records from the microphone changed, locked or not (a locked one gives
  // them silence); `users` says who now. Told to observers only, never announced.
  ListenersChanged,
};

// One transition of the engine, typed, for whatever reports it beyond the
// announcements (which have already been made when it fires).
struct EngineEvent {
  EngineEventKind kind = EngineEventKind::DeviceListChanged;
  std::string uid;  // the row's UID; empty for DeviceListChanged
  std::vector<DeviceUser> users;
  int count = 0;  // AccessDenied: how many re-mutes the event stands for
  friend bool operator==(const EngineEvent&, const EngineEvent&) = default;
};

// The one seam through which the engine's transitions reach their observers:
// fired on the main thread exactly where the state changes, subscribers called
// in the order they subscribed. The announcing methods call it with the table
// and the row whose state they just changed.
class EngineEvents {
 public:
  using Subscriber = std::function<void(const EngineEvent&)>;

  int subscribe(Subscriber subscriber);
  void unsubscribe(int subscription);
  void fire(const EngineEvent& event);

  // The row's lock flag has just changed.
  void lockChanged(const MicrophoneTable& table, int row);
  // The same for a microphone without a row.
  void lockChanged(const std::optional<std::string>& uid, bool locked);
  // The row's access state has just gone from `from` to the one it holds now.
  void accessChanged(const MicrophoneTable& table, AudioHardware& audio, int row, AccessState from);
  // The row stayed in use: who uses it may have changed.
  void accessContinues(const MicrophoneTable& table, AudioHardware& audio, int row);
  // Whoever records from the row's device now, compared with what was last told.
  void listenersSeen(const MicrophoneTable& table, AudioHardware& audio, int row);
  void denied(const MicrophoneTable& table, int row);
  void denied(const std::optional<std::string>& uid);
  // A discovery pass rewrote the table: a microphone that left while in use is
  // no longer used by anyone, and its access ends first.
  void deviceListChanged(const MicrophoneTable& table);

  // Who was last reported using each microphone in use, by UID: the one record
  // of it, read by whatever reports who listens.
  const std::map<std::string, std::vector<DeviceUser>>& users() const { return users_; }
  // Who was last told recording from each microphone, locked or not, by UID.
  const std::map<std::string, std::vector<DeviceUser>>& listeners() const { return listeners_; }

 private:
  std::vector<std::pair<int, Subscriber>> subscribers_;
  int nextSubscription_ = 1;
  // Who was last reported using each microphone in use, by UID.
  std::map<std::string, std::vector<DeviceUser>> users_;
  // Who was last told recording from each microphone, by UID.
  std::map<std::string, std::vector<DeviceUser>> listeners_;
};

}  // namespace hushgate

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/microphone_list.h"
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
  // A discovery pass rewrote the list: microphones may have come, gone or been renamed.
  DeviceListChanged,
  // Who records from the microphone changed, locked or not (a locked one gives
  // them silence); `users` says who now. Told to observers only, never announced.
  RecordersChanged,
  // Which levels are held, or at what, changed; `uid` empty when many did.
  HeldLevelsChanged,
  // A push-to-talk hold opened its microphones or closed them again; which
  // are open is the view's to say. Told to observers only, never announced.
  PushToTalkHoldChanged,
};

// One transition of the engine, typed, for whatever reports it beyond the
// announcements (which have already been made when it fires).
struct EngineEvent {
  EngineEventKind kind = EngineEventKind::DeviceListChanged;
  std::string uid;  // the microphone's UID; empty for DeviceListChanged
  std::vector<DeviceUser> users;
  int count = 0;  // AccessDenied: how many re-mutes the event stands for
  friend bool operator==(const EngineEvent&, const EngineEvent&) = default;
};

// The one seam through which the engine's transitions reach their observers:
// fired on the main thread exactly where the state changes, subscribers called
// in the order they subscribed. The announcing methods call it with the
// microphone whose state they just changed.
class EngineEvents {
 public:
  using Subscriber = std::function<void(const EngineEvent&)>;

  int subscribe(Subscriber subscriber);
  void unsubscribe(int subscription);
  void fire(const EngineEvent& event);

  // The microphone's lock flag has just changed.
  void lockChanged(const Microphone& microphone);
  // The microphone's access state has just gone from `from` to the one it holds
  // now; who uses it is read and kept with it.
  void accessChanged(Microphone& microphone, AudioHardware& audio, AccessState from);
  // The microphone stayed in use: who uses it may have changed.
  void accessContinues(Microphone& microphone, AudioHardware& audio);
  // Whoever records from the microphone's device now, compared with what was last told.
  void recordersSeen(Microphone& microphone, AudioHardware& audio);
  // `count` unmutes undone since the last denial of this microphone.
  void denied(const Microphone& microphone, int count = 1);
  // A discovery pass rewrote the list: a microphone that left while in use is
  // no longer used by anyone, and its access ends first.
  void deviceListChanged(const MicrophoneList& before, const MicrophoneList& after);

 private:
  std::vector<std::pair<int, Subscriber>> subscribers_;
  int nextSubscription_ = 1;
};

}  // namespace hushgate

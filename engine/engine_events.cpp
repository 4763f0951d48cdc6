#include "engine/engine_events.h"

#include <algorithm>

#include "engine/device_users.h"

namespace hushgate {
namespace {

std::string uidOf(const Microphone& microphone) { return microphone.uid.value_or(""); }

}  // namespace

int EngineEvents::subscribe(Subscriber subscriber) {
  const int subscription = nextSubscription_++;
  subscribers_.emplace_back(subscription, std::move(subscriber));
  return subscription;
}

void EngineEvents::unsubscribe(int subscription) {
  std::erase_if(subscribers_, [&](const auto& entry) { return entry.first == subscription; });
}

void EngineEvents::fire(const EngineEvent& event) {
  // A subscriber may subscribe or unsubscribe while it is called: the event goes
  // to those subscribed when it fired.
  const auto subscribers = subscribers_;
  for (const auto& [subscription, subscriber] : subscribers) subscriber(event);
}

void EngineEvents::lockChanged(const Microphone& microphone) {
  fire({microphone.locked ? EngineEventKind::Locked : EngineEventKind::Unlocked, uidOf(microphone), {}, 0});
}

void EngineEvents::accessChanged(const Microphone& microphone, AudioHardware& audio, AccessState from) {
  const std::string uid = uidOf(microphone);
  if (microphone.accessState == AccessInUse) {
    std::vector<DeviceUser> users = readDeviceUsers(audio, microphone.deviceId);
    users_[uid] = users;
    fire({EngineEventKind::AccessBegan, uid, std::move(users), 0});
  } else if (from == AccessInUse) {
    users_.erase(uid);
    fire({EngineEventKind::AccessEnded, uid, {}, 0});
  }
}

void EngineEvents::accessContinues(const Microphone& microphone, AudioHardware& audio) {
  if (microphone.accessState != AccessInUse) return;
  const std::string uid = uidOf(microphone);
  std::vector<DeviceUser> users = readDeviceUsers(audio, microphone.deviceId);
  auto known = users_.find(uid);
  if (known != users_.end() && known->second == users) return;
  users_[uid] = users;
  fire({EngineEventKind::UsersChanged, uid, std::move(users), 0});
}

void EngineEvents::listenersSeen(const Microphone& microphone, AudioHardware& audio) {
  const std::string uid = uidOf(microphone);
  std::vector<DeviceUser> users = readDeviceUsers(audio, microphone.deviceId);
  auto known = listeners_.find(uid);
  if (known == listeners_.end() ? users.empty() : known->second == users) return;
  if (users.empty())
    listeners_.erase(uid);
  else
    listeners_[uid] = users;
  fire({EngineEventKind::ListenersChanged, uid, std::move(users), 0});
}

void EngineEvents::denied(const Microphone& microphone) {
  fire({EngineEventKind::AccessDenied, uidOf(microphone), {}, 1});
}

void EngineEvents::deviceListChanged(const MicrophoneList& microphones) {
  std::vector<std::string> gone;
  for (const auto& [uid, users] : users_)
    if (microphones.indexForUid(uid) < 0) gone.push_back(uid);
  for (const std::string& uid : gone) {
    users_.erase(uid);
    fire({EngineEventKind::AccessEnded, uid, {}, 0});
  }
  fire({EngineEventKind::DeviceListChanged, {}, {}, 0});
}

}  // namespace hushgate

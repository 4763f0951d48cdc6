#include "engine/engine_events.h"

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

void EngineEvents::accessChanged(Microphone& microphone, AudioHardware& audio, AccessState from) {
  const std::string uid = uidOf(microphone);
  if (microphone.accessState == AccessInUse) {
    microphone.users = readDeviceUsers(audio, microphone.deviceId);
    fire({EngineEventKind::AccessBegan, uid, microphone.users, 0});
  } else if (from == AccessInUse) {
    microphone.users.clear();
    fire({EngineEventKind::AccessEnded, uid, {}, 0});
  }
}

void EngineEvents::accessContinues(Microphone& microphone, AudioHardware& audio) {
  if (microphone.accessState != AccessInUse) return;
  std::vector<DeviceUser> users = readDeviceUsers(audio, microphone.deviceId);
  if (microphone.users == users) return;
  microphone.users = std::move(users);
  fire({EngineEventKind::UsersChanged, uidOf(microphone), microphone.users, 0});
}

void EngineEvents::recordersSeen(Microphone& microphone, AudioHardware& audio) {
  std::vector<DeviceUser> recorders = readDeviceUsers(audio, microphone.deviceId);
  if (microphone.recorders == recorders) return;
  microphone.recorders = std::move(recorders);
  fire({EngineEventKind::RecordersChanged, uidOf(microphone), microphone.recorders, 0});
}

void EngineEvents::denied(const Microphone& microphone, int count) {
  fire({EngineEventKind::AccessDenied, uidOf(microphone), {}, count});
}

void EngineEvents::deviceListChanged(const MicrophoneList& before, const MicrophoneList& after) {
  for (const Microphone& microphone : before)
    if (microphone.accessState == AccessInUse && microphone.uid && after.indexForUid(microphone.uid) < 0)
      fire({EngineEventKind::AccessEnded, *microphone.uid, {}, 0});
  fire({EngineEventKind::DeviceListChanged, {}, {}, 0});
}

}  // namespace hushgate

#include "engine/engine_events.h"

#include <algorithm>

#include "engine/device_users.h"

namespace hushgate {
namespace {

std::string uidOf(const MicrophoneTable& table, int row) { return table.uid[static_cast<size_t>(row)].value_or(""); }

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

void EngineEvents::lockChanged(const MicrophoneTable& table, int row) {
  const bool locked = table.locked[static_cast<size_t>(row)];
  fire({locked ? EngineEventKind::Locked : EngineEventKind::Unlocked, uidOf(table, row), {}, 0});
}

void EngineEvents::lockChanged(const std::optional<std::string>& uid, bool locked) {
  fire({locked ? EngineEventKind::Locked : EngineEventKind::Unlocked, uid.value_or(""), {}, 0});
}

void EngineEvents::accessChanged(const MicrophoneTable& table, AudioHardware& audio, int row, AccessState from) {
  const auto i = static_cast<size_t>(row);
  const std::string uid = uidOf(table, row);
  if (table.accessState[i] == AccessInUse) {
    std::vector<DeviceUser> users = readDeviceUsers(audio, table.deviceId[i]);
    users_[uid] = users;
    fire({EngineEventKind::AccessBegan, uid, std::move(users), 0});
  } else if (from == AccessInUse) {
    users_.erase(uid);
    fire({EngineEventKind::AccessEnded, uid, {}, 0});
  }
}

void EngineEvents::accessContinues(const MicrophoneTable& table, AudioHardware& audio, int row) {
  const auto i = static_cast<size_t>(row);
  if (table.accessState[i] != AccessInUse) return;
  const std::string uid = uidOf(table, row);
  std::vector<DeviceUser> users = readDeviceUsers(audio, table.deviceId[i]);
  auto known = users_.find(uid);
  if (known != users_.end() && known->second == users) return;
  users_[uid] = users;
  fire({EngineEventKind::UsersChanged, uid, std::move(users), 0});
}

void EngineEvents::listenersSeen(const MicrophoneTable& table, AudioHardware& audio, int row) {
  const std::string uid = uidOf(table, row);
  std::vector<DeviceUser> users = readDeviceUsers(audio, table.deviceId[static_cast<size_t>(row)]);
  auto known = listeners_.find(uid);
  if (known == listeners_.end() ? users.empty() : known->second == users) return;
  if (users.empty())
    listeners_.erase(uid);
  else
    listeners_[uid] = users;
  fire({EngineEventKind::ListenersChanged, uid, std::move(users), 0});
}

void EngineEvents::denied(const MicrophoneTable& table, int row) {
  fire({EngineEventKind::AccessDenied, uidOf(table, row), {}, 1});
}

void EngineEvents::denied(const std::optional<std::string>& uid) {
  fire({EngineEventKind::AccessDenied, uid.value_or(""), {}, 1});
}

void EngineEvents::deviceListChanged(const MicrophoneTable& table) {
  std::vector<std::string> gone;
  for (const auto& [uid, users] : users_)
    if (table.rowForUid(uid) < 0) gone.push_back(uid);
  for (const std::string& uid : gone) {
    users_.erase(uid);
    fire({EngineEventKind::AccessEnded, uid, {}, 0});
  }
  fire({EngineEventKind::DeviceListChanged, {}, {}, 0});
}

}  // namespace hushgate

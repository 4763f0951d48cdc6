#include "platform/sim/sim_hot_key_service.h"

#include <cstdio>

namespace hushgate::sim {

OSStatus SimHotKeyService::registerHotKey(uint32_t keyCode, uint32_t modifiers, EventHotKeyID id) {
  char line[64];
  std::snprintf(line, sizeof line, "hotKeys.register %u 0x%x", keyCode, modifiers);
  record_.append(line);
  bool taken = heldElsewhere_.count({keyCode, modifiers}) != 0;
  for (const auto& registration : registrations_) {
    if (registration.status == kNoErr && registration.keyCode == keyCode && registration.modifiers == modifiers)
      taken = true;
  }
  OSStatus status = taken ? kEventHotKeyExistsErr : kNoErr;
  registrations_.push_back(Registration{keyCode, modifiers, id, status});
  return status;
}

OSStatus SimHotKeyService::installHotKeyPressedHandler(HotKeyHandler handler) {
  record_.append("hotKeys.installHandler");
  handlers_.push_back(std::move(handler));
  return kNoErr;
}

void SimHotKeyService::installHotKeyReleasedHandler(HotKeyHandler handler) {
  releaseHandlers_.push_back(std::move(handler));
}

// Neither call is part of the call record: they change nothing a user sees.
void SimHotKeyService::describeHotKey(EventHotKeyID id, const std::string& description) {
  descriptions_.emplace_back(id.id, description);
}

void SimHotKeyService::installHotKeysUnavailableHandler(std::function<void()> handler) {
  unavailable_ = std::move(handler);
}

void SimHotKeyService::reportUnavailable() {
  if (unavailable_) unavailable_();
}

std::string SimHotKeyService::descriptionOf(EventHotKeyID id) const {
  for (auto it = descriptions_.rbegin(); it != descriptions_.rend(); ++it)
    if (it->first == id.id) return it->second;
  return {};
}

void SimHotKeyService::holdByOtherClient(uint32_t keyCode, uint32_t modifiers) {
  heldElsewhere_.insert({keyCode, modifiers});
}

bool SimHotKeyService::registered(EventHotKeyID id) const {
  for (const auto& registration : registrations_) {
    if (registration.status == kNoErr && registration.id.signature == id.signature && registration.id.id == id.id)
      return true;
  }
  return false;
}

std::optional<OSStatus> SimHotKeyService::press(EventHotKeyID id) {
  if (!registered(id)) return std::nullopt;
  return deliver(HotKeyPressedEvent{id}, handlers_);
}

std::optional<OSStatus> SimHotKeyService::pressByKeyTool(EventHotKeyID id) {
  if (!registered(id)) return std::nullopt;
  return deliver(HotKeyPressedEvent{id, true}, handlers_);
}

std::optional<OSStatus> SimHotKeyService::release(EventHotKeyID id) {
  if (!registered(id)) return std::nullopt;
  return deliver(HotKeyPressedEvent{id}, releaseHandlers_);
}

std::optional<OSStatus> SimHotKeyService::pressKeys(uint32_t keyCode, uint32_t modifiers) {
  for (const auto& registration : registrations_) {
    if (registration.status == kNoErr && registration.keyCode == keyCode && registration.modifiers == modifiers)
      return deliver(HotKeyPressedEvent{registration.id}, handlers_);
  }
  return std::nullopt;
}

std::optional<OSStatus> SimHotKeyService::pressUnreadable() {
  return deliver(HotKeyPressedEvent{std::nullopt}, handlers_);
}

std::optional<OSStatus> SimHotKeyService::deliver(const HotKeyPressedEvent& event,
                                                  const std::vector<HotKeyHandler>& installed) {
  std::optional<OSStatus> status;
  // A copy, so a handler that installs another does not disturb this event.
  auto handlers = installed;
  for (const auto& handler : handlers) status = handler(event);
  return status;
}

}  // namespace hushgate::sim

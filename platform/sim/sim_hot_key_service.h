#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/hot_key_service.h"
#include "platform/sim/call_record.h"

namespace hushgate::sim {

// Global hot keys. A combination can be held by another client, and then
// registering it fails as it would on the desktop. Presses and releases call
// every installed handler on the calling thread (the test's main thread).
class SimHotKeyService : public HotKeyService {
 public:
  struct Registration {
    uint32_t keyCode = 0;
    uint32_t modifiers = 0;
    EventHotKeyID id;
    OSStatus status = kNoErr;
  };

  explicit SimHotKeyService(CallRecord& record) : record_(record) {}

  OSStatus registerHotKey(uint32_t keyCode, uint32_t modifiers, EventHotKeyID id) override;
  OSStatus installHotKeyPressedHandler(HotKeyHandler handler) override;
  void installHotKeyReleasedHandler(HotKeyHandler handler) override;
  void describeHotKey(EventHotKeyID id, const std::string& description) override;
  void installHotKeysUnavailableHandler(std::function<void()> handler) override;

  // Test driver.
  void holdByOtherClient(uint32_t keyCode, uint32_t modifiers);
  // Presses the combination registered with that id; none when no successful
  // registration has it or no handler is installed. Otherwise the status of the
  // last handler called.
  std::optional<OSStatus> press(EventHotKeyID id);
  // The same press typed by a program (xdotool, an on-screen keyboard).
  std::optional<OSStatus> pressByKeyTool(EventHotKeyID id);
  // Presses a combination by its keys, if the program registered it.
  std::optional<OSStatus> pressKeys(uint32_t keyCode, uint32_t modifiers);
  // A press whose hot-key id cannot be read from the event.
  std::optional<OSStatus> pressUnreadable();
  // Releases the combination registered with that id, as the key coming up or
  // the desktop losing sight of it would; none when nothing would be told.
  std::optional<OSStatus> release(EventHotKeyID id);

  // The desktop binds nothing and no grab works: calls the handler, if any.
  void reportUnavailable();

  const std::vector<Registration>& registrations() const { return registrations_; }
  // The description given for an id, empty when none was.
  std::string descriptionOf(EventHotKeyID id) const;
  int handlerCount() const { return static_cast<int>(handlers_.size()); }

 private:
  std::optional<OSStatus> deliver(const HotKeyPressedEvent& event, const std::vector<HotKeyHandler>& handlers);
  bool registered(EventHotKeyID id) const;

  CallRecord& record_;
  std::vector<Registration> registrations_;
  std::vector<HotKeyHandler> handlers_;
  std::vector<HotKeyHandler> releaseHandlers_;
  std::vector<std::pair<uint32_t, std::string>> descriptions_;
  std::function<void()> unavailable_;
  std::set<std::pair<uint32_t, uint32_t>> heldElsewhere_;
};

}  // namespace hushgate::sim

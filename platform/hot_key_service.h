#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/audio_hardware.h"

namespace hushgate {

// Hot-key modifier bits.
constexpr uint32_t kCmdKey = 0x0100;
constexpr uint32_t kShiftKey = 0x0200;
constexpr uint32_t kOptionKey = 0x0800;
constexpr uint32_t kControlKey = 0x1000;

// Virtual key codes of the letters the program uses.
constexpr uint32_t kVK_ANSI_L = 37;
constexpr uint32_t kVK_ANSI_U = 32;
constexpr uint32_t kVK_Space = 49;

constexpr OSStatus kNoErr = 0;
constexpr OSStatus kEventHotKeyExistsErr = -9878;
constexpr OSStatus kEventHotKeyInvalidErr = -9879;

struct EventHotKeyID {
  uint32_t signature = 0;
  uint32_t id = 0;
};

// A hot-key-pressed event; the identifier is absent when it cannot be read.
struct HotKeyPressedEvent {
  std::optional<EventHotKeyID> hotKeyId;
  // The press was typed by a program (XTEST: xdotool, an on-screen keyboard),
  // or its source could not be vouched for, rather than made on the user's
  // own keyboard. Where the desktop delivers the shortcut it has decided that.
  bool fromKeyTool = false;
};

using HotKeyHandler = std::function<OSStatus(const HotKeyPressedEvent& event)>;

class HotKeyService {
 public:
  virtual ~HotKeyService() = default;
  // Registers a system-wide key combination. Fails when another client holds it.
  virtual OSStatus registerHotKey(uint32_t keyCode, uint32_t modifiers, EventHotKeyID id) = 0;
  // The handler runs on the main thread for every press (never for a release).
  virtual OSStatus installHotKeyPressedHandler(HotKeyHandler handler) = 0;
  // The handler runs on the main thread once for every press when its key is
  // released, and also when the release can no longer be seen (the binding is
  // gone, or another client took the keyboard): a key held to keep something
  // open must not stay held for want of an event.
  virtual void installHotKeyReleasedHandler(HotKeyHandler handler) = 0;
  // What the combination registered with `id` does, in the user's words, for
  // desktops that list a program's shortcuts in their settings.
  virtual void describeHotKey(EventHotKeyID id, const std::string& description) = 0;
  // The handler runs at most once, on the main thread, when it turns out that
  // no registered combination can work at all: the desktop binds none for the
  // program and no key can be grabbed. A combination another program holds is
  // not that: it fails at registration.
  virtual void installHotKeysUnavailableHandler(std::function<void()> handler) = 0;
};

}  // namespace hushgate

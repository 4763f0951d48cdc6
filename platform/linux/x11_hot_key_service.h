#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <optional>
#include <vector>

#include "platform/hot_key_service.h"

namespace hushgate {

// System-wide key combinations as passive key grabs on the X root windows, read
// through Qt's own X connection. Needs the xcb platform of a running
// QGuiApplication; on any other platform registration fails. The handler runs
// once per press of the user's: not for the server's autorepeat of a held key,
// and not for key events another client sent.
class X11HotKeyService : public HotKeyService, public QAbstractNativeEventFilter {
 public:
  X11HotKeyService() = default;
  ~X11HotKeyService() override;
  X11HotKeyService(const X11HotKeyService&) = delete;
  X11HotKeyService& operator=(const X11HotKeyService&) = delete;

  OSStatus registerHotKey(uint32_t keyCode, uint32_t modifiers, EventHotKeyID id) override;
  OSStatus installHotKeyPressedHandler(HotKeyHandler handler) override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  struct HotKey {
    xcb_keycode_t keycode;
    uint16_t modifiers;  // X modifier mask, without the lock keys
    EventHotKeyID id;
  };
  struct Release {
    xcb_keycode_t keycode;
    xcb_timestamp_t time;
  };
  struct Grab {
    xcb_window_t root;
    xcb_keycode_t keycode;
    uint16_t modifiers;
  };

  bool attach();
  xcb_keycode_t keycodeForKeysym(xcb_keysym_t keysym) const;
  uint16_t numLockMask() const;
  void ungrab(const std::vector<Grab>& grabs);
  bool isHotKeyKeycode(xcb_keycode_t keycode) const;

  xcb_connection_t* connection_ = nullptr;
  std::vector<xcb_window_t> roots_;
  uint16_t lockKeyMask_ = 0;  // CapsLock and NumLock
  std::vector<HotKey> hotKeys_;
  std::vector<Grab> grabs_;
  HotKeyHandler handler_;
  // The hot keys' keys pressed and not yet released, and the last release,
  // to tell the server's autorepeat from a new press.
  std::vector<xcb_keycode_t> keysDown_;
  std::optional<Release> lastRelease_;
};

}  // namespace hushgate

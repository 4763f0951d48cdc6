#pragma once

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QAbstractNativeEventFilter>
#include <QTimer>
#include <optional>
#include <vector>

#include "platform/hot_key_service.h"

namespace hushgate {

// The X keysym of a virtual key code the program uses; 0 for any other.
xcb_keysym_t keysymForVirtualKey(uint32_t keyCode);

// System-wide key combinations as passive key grabs on the X root windows, read
// through Qt's own X connection. Needs the xcb platform of a running
// QGuiApplication; on any other platform registration fails. The handler runs
// once per press of the user's: not for the server's autorepeat of a held key,
// and not for key events another client sent. The release handler runs once
// the key is up, seen by its release event or, where that never comes (another
// client grabbed the keyboard meanwhile), by asking the server every little
// while during the hold.
class X11HotKeyService : public HotKeyService, public QAbstractNativeEventFilter {
 public:
  X11HotKeyService();
  ~X11HotKeyService() override;
  X11HotKeyService(const X11HotKeyService&) = delete;
  X11HotKeyService& operator=(const X11HotKeyService&) = delete;

  OSStatus registerHotKey(uint32_t keyCode, uint32_t modifiers, EventHotKeyID id) override;
  OSStatus installHotKeyPressedHandler(HotKeyHandler handler) override;
  void installHotKeyReleasedHandler(HotKeyHandler handler) override;
  // An X server keeps no list of what a grab is for.
  void describeHotKey(EventHotKeyID, const std::string&) override {}
  // Told at the first registration made without an X11 display.
  void installHotKeysUnavailableHandler(std::function<void()> handler) override;
  // Whether the program's display is an X server whose keys it can grab.
  bool available() { return attach(); }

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
  // The device behind the latest raw press of a hot key's key.
  struct RawPress {
    xcb_keycode_t keycode;
    xcb_timestamp_t time;
    xcb_input_device_id_t source;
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
  void selectRawKeyEvents();
  void noteRawPress(const xcb_ge_generic_event_t* event);
  // Whether the core press of `keycode` at `time` came from the user's keyboard.
  bool fromUsersKeyboard(xcb_keycode_t keycode, xcb_timestamp_t time);
  // Tells the release of every pressed hot key whose key the server says is up.
  void releaseKeysUp();

  xcb_connection_t* connection_ = nullptr;
  std::vector<xcb_window_t> roots_;
  uint8_t xinputOpcode_ = 0;  // 0: no XInput 2, no press can be vouched for
  xcb_atom_t xtestDeviceAtom_ = XCB_ATOM_NONE;
  std::vector<RawPress> rawPresses_;
  uint16_t lockKeyMask_ = 0;  // CapsLock and NumLock
  std::vector<HotKey> hotKeys_;
  std::vector<Grab> grabs_;
  HotKeyHandler handler_;
  HotKeyHandler releaseHandler_;
  std::function<void()> unavailable_;
  bool unavailableSaid_ = false;
  // The hot keys' keys pressed and not yet released, and the last release,
  // to tell the server's autorepeat from a new press.
  std::vector<xcb_keycode_t> keysDown_;
  std::optional<Release> lastRelease_;
  // Hot keys told pressed and not yet told released.
  std::vector<HotKey> pressed_;
  QTimer releaseCheck_;
};

}  // namespace hushgate

#include "platform/linux/x11_hot_key_service.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/linux/key_press_source.h"
#include "platform/linux/log_categories.h"

namespace hushgate {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;
constexpr uint8_t kBadAccess = 10;
// Set in the type of an event that a client sent with SendEvent.
constexpr uint8_t kSentEventBit = 0x80;

// The letters by their virtual key code; the other keys are not needed here.
constexpr std::array<std::pair<uint32_t, char>, 26> kLetterKeys = {{
    {0, 'a'},  {1, 's'},  {2, 'd'},  {3, 'f'},  {4, 'h'},  {5, 'g'},  {6, 'z'},  {7, 'x'},  {8, 'c'},
    {9, 'v'},  {11, 'b'}, {12, 'q'}, {13, 'w'}, {14, 'e'}, {15, 'r'}, {16, 'y'}, {17, 't'}, {31, 'o'},
    {32, 'u'}, {34, 'i'}, {35, 'p'}, {37, 'l'}, {38, 'j'}, {40, 'k'}, {45, 'n'}, {46, 'm'},
}};
constexpr uint32_t kSpaceKeyCode = 49;
constexpr xcb_keysym_t kSpaceKeysym = 0x20;

// Often enough that a lost release is noticed well within a second.
constexpr int kReleaseCheckMs = 200;

// Command is the Super key, Option the Alt key.
constexpr std::array<std::pair<uint32_t, uint16_t>, 4> kModifierBits = {{
    {kCmdKey, XCB_MOD_MASK_4},
    {kShiftKey, XCB_MOD_MASK_SHIFT},
    {kOptionKey, XCB_MOD_MASK_1},
    {kControlKey, XCB_MOD_MASK_CONTROL},
}};

constexpr uint16_t kAllModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                   XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

bool xModifiers(uint32_t modifiers, uint16_t& out) {
  out = 0;
  for (auto [bit, mask] : kModifierBits) {
    if (modifiers & bit) {
      out |= mask;
      modifiers &= ~bit;
    }
  }
  return modifiers == 0;
}

// As the desktop's shortcut settings would name it: "Ctrl+Super+L".
QString combinationText(uint16_t mask, xcb_keysym_t keysym) {
  QString text;
  if (mask & XCB_MOD_MASK_CONTROL) text += QStringLiteral("Ctrl+");
  if (mask & XCB_MOD_MASK_1) text += QStringLiteral("Alt+");
  if (mask & XCB_MOD_MASK_SHIFT) text += QStringLiteral("Shift+");
  if (mask & XCB_MOD_MASK_4) text += QStringLiteral("Super+");
  return text + QChar(static_cast<char16_t>(keysym)).toUpper();
}

}  // namespace

xcb_keysym_t keysymForVirtualKey(uint32_t keyCode) {
  if (keyCode == kSpaceKeyCode) return kSpaceKeysym;
  for (auto [code, letter] : kLetterKeys) {
    if (code == keyCode) return static_cast<xcb_keysym_t>(letter);  // Latin-1 keysyms equal the character
  }
  return 0;
}

X11HotKeyService::X11HotKeyService() {
  releaseCheck_.setInterval(kReleaseCheckMs);
  releaseCheck_.callOnTimeout([this] { releaseKeysUp(); });
}

X11HotKeyService::~X11HotKeyService() {
  if (connection_ && QCoreApplication::instance()) {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    ungrab(grabs_);
  }
}

bool X11HotKeyService::attach() {
  if (connection_) return true;
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  connection_ = x11->connection();
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem; xcb_screen_next(&it)) {
    roots_.push_back(it.data->root);
  }
  lockKeyMask_ = XCB_MOD_MASK_LOCK | numLockMask();
  selectRawKeyEvents();
  QCoreApplication::instance()->installNativeEventFilter(this);
  return true;
}

// Raw events go to the root window of every client that selects them, whoever
// grabbed the key, and each comes just ahead of the core event it belongs to.
// Selected for the master devices only: Qt keeps its own selection for all
// devices on the root, which a selection for all devices would replace.
void X11HotKeyService::selectRawKeyEvents() {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_input_id);
  if (!extension || !extension->present) {
    qCWarning(lcHotKeys) << "the X server has no XInput extension: no press can be told from a key tool's";
    return;
  }
  // Qt has asked for a version on this connection already; asking again within 2.x is allowed.
  XcbReply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
  if (!version || version->major_version < 2) {
    qCWarning(lcHotKeys) << "the X server has no XInput 2: no press can be told from a key tool's";
    return;
  }
  struct {
    xcb_input_event_mask_t head;
    uint32_t mask;
  } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
  bool selected = true;
  for (xcb_window_t root : roots_) {
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(connection_, xcb_input_xi_select_events_checked(connection_, root, 1, &select.head)));
    if (error) selected = false;
  }
  if (!selected) {
    qCWarning(lcHotKeys) << "raw key events could not be selected: no press can be told from a key tool's";
    return;
  }
  static constexpr char kXTestDevice[] = "XTEST Device";
  XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, sizeof kXTestDevice - 1, kXTestDevice), nullptr));
  if (!atom) return;
  xtestDeviceAtom_ = atom->atom;
  xinputOpcode_ = extension->major_opcode;
}

void X11HotKeyService::noteRawPress(const xcb_ge_generic_event_t* event) {
  const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
  const auto keycode = static_cast<xcb_keycode_t>(raw->detail);
  if (raw->detail > 0xff || !isHotKeyKeycode(keycode)) return;
  const auto same = std::find_if(rawPresses_.begin(), rawPresses_.end(),
                                 [&](const RawPress& press) { return press.keycode == keycode; });
  if (same != rawPresses_.end()) rawPresses_.erase(same);
  rawPresses_.push_back({keycode, raw->time, raw->sourceid});
}

bool X11HotKeyService::fromUsersKeyboard(xcb_keycode_t keycode, xcb_timestamp_t time) {
  std::optional<KeyPressDevice> device;
  const auto raw = std::find_if(rawPresses_.begin(), rawPresses_.end(),
                                [&](const RawPress& press) { return press.keycode == keycode && press.time == time; });
  if (xinputOpcode_ != 0 && raw != rawPresses_.end()) {
    device.emplace();
    xcb_generic_error_t* failed = nullptr;
    XcbReply<xcb_input_xi_get_property_reply_t> reply(xcb_input_xi_get_property_reply(
        connection_, xcb_input_xi_get_property(connection_, raw->source, 0, xtestDeviceAtom_, XCB_ATOM_ANY, 0, 1),
        &failed));
    const XcbReply<xcb_generic_error_t> error(failed);  // a device gone meanwhile answers BadDevice
    if (reply && !error) {
      device->answered = true;
      if (reply->type != XCB_ATOM_NONE) {
        KeyPressDevice::Property property;
        property.format = reply->format;
        const auto* data = static_cast<const uint8_t*>(xcb_input_xi_get_property_items(reply.get()));
        for (uint32_t i = 0; i < reply->num_items; ++i) {
          if (reply->format == 8)
            property.values.push_back(data[i]);
          else if (reply->format == 16)
            property.values.push_back(reinterpret_cast<const uint16_t*>(data)[i]);
          else
            property.values.push_back(reinterpret_cast<const uint32_t*>(data)[i]);
        }
        device->xtest = std::move(property);
      }
    }
  }
  const bool keyboard = isUsersKeyboard(device);
  if (!keyboard) {
    if (raw == rawPresses_.end())
      qCInfo(lcHotKeys) << "a hot key's press came with no raw event: told as a key tool's";
    else
      qCInfo(lcHotKeys) << "a hot key's press came from input device" << raw->source << "(XTEST or gone): a key tool's";
  }
  return keyboard;
}

xcb_keycode_t X11HotKeyService::keycodeForKeysym(xcb_keysym_t keysym) const {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  const int first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  XcbReply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
  if (!reply) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  const int perKeycode = reply->keysyms_per_keycode;
  const xcb_keysym_t upper = (keysym >= 'a' && keysym <= 'z') ? keysym - 'a' + 'A' : keysym;
  // The first two columns are the unshifted and shifted symbols of the first group.
  for (int i = 0; i < count; ++i) {
    for (int column = 0; column < std::min(perKeycode, 2); ++column) {
      xcb_keysym_t sym = syms[i * perKeycode + column];
      if (sym == keysym || sym == upper) return static_cast<xcb_keycode_t>(first + i);
    }
  }
  return 0;
}

// NumLock sits on whichever modifier the keymap assigns it (usually Mod2).
uint16_t X11HotKeyService::numLockMask() const {
  xcb_keycode_t numLock = keycodeForKeysym(kNumLockKeysym);
  if (numLock == 0) return 0;
  XcbReply<xcb_get_modifier_mapping_reply_t> reply(
      xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
  if (!reply) return 0;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
  const int perModifier = reply->keycodes_per_modifier;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int k = 0; k < perModifier; ++k) {
      if (codes[modifier * perModifier + k] == numLock) return static_cast<uint16_t>(1u << modifier);
    }
  }
  return 0;
}

// Waits for the server to have done it, so another client asking next finds the keys free.
void X11HotKeyService::ungrab(const std::vector<Grab>& grabs) {
  if (grabs.empty()) return;
  for (const Grab& grab : grabs) xcb_ungrab_key(connection_, grab.keycode, grab.root, grab.modifiers);
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11HotKeyService::installHotKeysUnavailableHandler(std::function<void()> handler) {
  unavailable_ = std::move(handler);
}

OSStatus X11HotKeyService::registerHotKey(uint32_t keyCode, uint32_t modifiers, EventHotKeyID id) {
  if (!attach()) {
    if (!unavailableSaid_ && unavailable_) {
      unavailableSaid_ = true;
      qCWarning(lcHotKeys) << "no X11 display: hot keys are unavailable, platform" << QGuiApplication::platformName();
      unavailable_();
    }
    return kEventHotKeyInvalidErr;
  }
  uint16_t mask = 0;
  xcb_keysym_t keysym = keysymForVirtualKey(keyCode);
  if (keysym == 0 || !xModifiers(modifiers, mask)) return kEventHotKeyInvalidErr;
  xcb_keycode_t keycode = keycodeForKeysym(keysym);
  if (keycode == 0) return kEventHotKeyInvalidErr;
  for (const HotKey& hotKey : hotKeys_) {
    if (hotKey.keycode == keycode && hotKey.modifiers == mask) return kEventHotKeyExistsErr;
  }

  // A grab matches the modifier state exactly, so the combination is grabbed
  // once more for every state of CapsLock and NumLock.
  const uint16_t numLock = lockKeyMask_ & ~XCB_MOD_MASK_LOCK;
  std::vector<uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
  if (numLock) variants.insert(variants.end(), {numLock, static_cast<uint16_t>(numLock | XCB_MOD_MASK_LOCK)});

  std::vector<std::pair<Grab, xcb_void_cookie_t>> requests;
  for (xcb_window_t root : roots_) {
    for (uint16_t variant : variants) {
      Grab grab{root, keycode, static_cast<uint16_t>(mask | variant)};
      // Not owner_events: the press goes to the root even when one of our own windows has the focus.
      requests.emplace_back(grab, xcb_grab_key_checked(connection_, 0, root, grab.modifiers, keycode,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
  }
  OSStatus status = kNoErr;
  std::vector<Grab> granted;
  for (auto& [grab, cookie] : requests) {
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
    if (!error) {
      granted.push_back(grab);
    } else if (status == kNoErr) {
      status = error->error_code == kBadAccess ? kEventHotKeyExistsErr : kEventHotKeyInvalidErr;
    }
  }
  if (status != kNoErr) {
    qCWarning(lcHotKeys).noquote() << combinationText(mask, keysym)
                                   << (status == kEventHotKeyExistsErr ? "is held by another program: not grabbed"
                                                                       : "could not be grabbed");
    // Half a hot key would fire only in some lock states: give back what was granted.
    ungrab(granted);
    return status;
  }
  grabs_.insert(grabs_.end(), granted.begin(), granted.end());
  hotKeys_.push_back({keycode, mask, id});
  return kNoErr;
}

OSStatus X11HotKeyService::installHotKeyPressedHandler(HotKeyHandler handler) {
  handler_ = std::move(handler);
  return kNoErr;
}

void X11HotKeyService::installHotKeyReleasedHandler(HotKeyHandler handler) { releaseHandler_ = std::move(handler); }

void X11HotKeyService::releaseKeysUp() {
  if (pressed_.empty()) {
    releaseCheck_.stop();
    return;
  }
  XcbReply<xcb_query_keymap_reply_t> keymap(
      xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr));
  std::vector<HotKey> released;
  for (auto it = pressed_.begin(); it != pressed_.end();) {
    // A server that does not answer cannot vouch for the key: it counts as up.
    const bool down = keymap && (keymap->keys[it->keycode / 8] & (1u << (it->keycode % 8))) != 0;
    if (down) {
      ++it;
      continue;
    }
    released.push_back(*it);
    it = pressed_.erase(it);
  }
  if (pressed_.empty()) releaseCheck_.stop();
  for (const HotKey& hotKey : released) {
    if (!releaseHandler_) continue;
    HotKeyHandler handler = releaseHandler_;  // the handler may install another one
    handler(HotKeyPressedEvent{hotKey.id});
  }
}

bool X11HotKeyService::isHotKeyKeycode(xcb_keycode_t keycode) const {
  return std::any_of(hotKeys_.begin(), hotKeys_.end(), [&](const HotKey& hotKey) { return hotKey.keycode == keycode; });
}

bool X11HotKeyService::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  if (event->response_type == XCB_GE_GENERIC) {
    auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
    if (xinputOpcode_ != 0 && generic->extension == xinputOpcode_ && generic->event_type == XCB_INPUT_RAW_KEY_PRESS)
      noteRawPress(generic);
    return false;
  }
  // Any client may send any event to any window, so a sent key press is
  // someone else's say-so, not the user's keyboard.
  if (event->response_type & kSentEventBit) return false;
  const uint8_t type = event->response_type;
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
  // Press and release events share one layout.
  auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
  if (std::find(roots_.begin(), roots_.end(), key->event) == roots_.end()) return false;
  if (!isHotKeyKeycode(key->detail)) return false;

  // A held key repeats. With detectable autorepeat the server sends only
  // further presses; without it, each repeat is a release and a press that
  // carry the same time stamp. Neither is a new press of the user's.
  const auto down = std::find(keysDown_.begin(), keysDown_.end(), key->detail);
  if (type == XCB_KEY_RELEASE) {
    if (down != keysDown_.end()) keysDown_.erase(down);
    lastRelease_ = Release{key->detail, key->time};
    // An autorepeat's release comes while the key is still down; the server's
    // key state tells it from the user's.
    releaseKeysUp();
    return false;
  }
  const bool repeat = down != keysDown_.end() ||
                      (lastRelease_ && lastRelease_->keycode == key->detail && lastRelease_->time == key->time);
  if (down == keysDown_.end()) keysDown_.push_back(key->detail);

  const uint16_t state = key->state & kAllModifiers & ~lockKeyMask_;
  for (const HotKey& hotKey : hotKeys_) {
    if (hotKey.keycode == key->detail && hotKey.modifiers == state) {
      if (!repeat) {
        const bool told = std::any_of(pressed_.begin(), pressed_.end(),
                                      [&](const HotKey& other) { return other.keycode == hotKey.keycode; });
        if (!told && releaseHandler_) {
          pressed_.push_back(hotKey);
          releaseCheck_.start();
        }
      }
      if (!repeat && handler_) {
        HotKeyHandler handler = handler_;  // the handler may install another one
        handler(HotKeyPressedEvent{hotKey.id, !fromUsersKeyboard(key->detail, key->time)});
      }
      return true;
    }
  }
  return false;
}

}  // namespace hushgate

// The hot keys against a real X server (the session's Xvfb): keys typed by
// xdotool while another client's window has the focus, a combination held down
// while the server repeats it, a key press another client sends, and a second
// client that holds the combination first.
#include "platform/linux/x11_hot_key_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace hushgate {
namespace {

constexpr uint32_t kLockAllModifiers = kCmdKey | kControlKey;
constexpr uint32_t kSignature = 0x68616c76;  // 'halv'
constexpr uint16_t kControlSuper = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4;
constexpr uint8_t kBadAccess = 10;

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "x11_hot_key_service_test";
  static char* argv[] = {name, nullptr};
  static auto* instance = new QGuiApplication(argc, argv);
  return *instance;
}

// Dispatches events until `done` holds; the limit only keeps a broken run from hanging.
bool processUntil(const std::function<bool()>& done) {
  QDeadlineTimer limit(20000);
  while (!done() && !limit.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

void xdotool(const QStringList& args) { ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << "xdotool"; }

template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* reply) {
  return {reply, &std::free};
}

// Another X client: its own connection, its own window and grabs.
class OtherClient {
 public:
  OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~OtherClient() { xcb_disconnect(connection_); }
  bool connected() const { return !xcb_connection_has_error(connection_); }

  xcb_keycode_t keycode(xcb_keysym_t keysym) const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto reply = owned(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    for (int i = 0; i < count * reply->keysyms_per_keycode; ++i) {
      if (syms[i] == keysym) return static_cast<xcb_keycode_t>(setup->min_keycode + i / reply->keysyms_per_keycode);
    }
    return 0;
  }

  uint16_t numLockMask() const {
    const xcb_keycode_t numLock = keycode(0xff7f);
    auto reply = owned(xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    for (int i = 0; i < 8 * reply->keycodes_per_modifier; ++i) {
      if (codes[i] == numLock) return static_cast<uint16_t>(1u << (i / reply->keycodes_per_modifier));
    }
    return 0;
  }

  // 0 when granted, else the X error code.
  uint8_t grab(xcb_keycode_t key, uint16_t modifiers) {
    auto error = owned(xcb_request_check(connection_, xcb_grab_key_checked(connection_, 0, root_, modifiers, key,
                                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    return error ? error->error_code : 0;
  }
  void ungrabAll() {
    xcb_ungrab_key(connection_, XCB_GRAB_ANY, root_, XCB_MOD_MASK_ANY);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));  // a round trip
  }

  bool autoRepeatOn() const {
    auto reply = owned(xcb_get_keyboard_control_reply(connection_, xcb_get_keyboard_control(connection_), nullptr));
    return reply && reply->global_auto_repeat;
  }

  // A key press that claims to come from the root window, sent with SendEvent
  // to a window of another client, which needs to have selected nothing.
  void sendKeyPress(xcb_window_t destination, xcb_keycode_t key, uint16_t state) {
    xcb_key_press_event_t press{};
    press.response_type = XCB_KEY_PRESS;
    press.detail = key;
    press.time = XCB_CURRENT_TIME;
    press.root = root_;
    press.event = root_;
    press.state = state;
    press.same_screen = 1;
    auto error = owned(
        xcb_request_check(connection_, xcb_send_event_checked(connection_, 0, destination, XCB_EVENT_MASK_NO_EVENT,
                                                              reinterpret_cast<const char*>(&press))));
    ASSERT_FALSE(error) << "send event";
  }

  // A mapped window that holds the keyboard focus, as the front application's would.
  void showFocusedWindow() {
    window_ = xcb_generate_id(connection_);
    const uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
    while (auto event = owned(xcb_wait_for_event(connection_))) {
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) break;
    }
    auto error =
        owned(xcb_request_check(connection_, xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_POINTER_ROOT,
                                                                         window_, XCB_CURRENT_TIME)));
    ASSERT_FALSE(error) << "focus";
  }

  struct Press {
    xcb_keycode_t key;
    uint16_t state;
  };
  // The key presses the window received so far.
  const std::vector<Press>& presses() {
    while (auto event = owned(xcb_poll_for_event(connection_))) {
      if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event.get());
        presses_.push_back({press->detail, press->state});
      }
    }
    return presses_;
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  std::vector<Press> presses_;
};

// Sees the key presses on their way to the service (a filter installed later
// runs first) and lets them pass.
class KeyPressRecorder : public QAbstractNativeEventFilter {
 public:
  KeyPressRecorder() { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~KeyPressRecorder() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  KeyPressRecorder(const KeyPressRecorder&) = delete;
  KeyPressRecorder& operator=(const KeyPressRecorder&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
      auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
      (event->response_type & 0x80 ? sent : real).push_back(press->detail);
    }
    return false;
  }

  std::vector<xcb_keycode_t> real;
  std::vector<xcb_keycode_t> sent;
};

class X11HotKeyServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/test-session.sh";
    app();
    ASSERT_TRUE(other_.connected());
    keyL_ = other_.keycode('l');
    ASSERT_NE(keyL_, 0);
    service_ = std::make_unique<X11HotKeyService>();
    service_->installHotKeyPressedHandler([this](const HotKeyPressedEvent& event) {
      EXPECT_EQ(QThread::currentThread(), app().thread());
      if (event.hotKeyId) pressed_.push_back(*event.hotKeyId);
      fromKeyTool_.push_back(event.fromKeyTool);
      return kNoErr;
    });
  }

  OSStatus registerLockAll() { return service_->registerHotKey(kVK_ANSI_L, kLockAllModifiers, {kSignature, 37}); }
  OSStatus registerUnlockAll() { return service_->registerHotKey(kVK_ANSI_U, kLockAllModifiers, {kSignature, 32}); }

  std::vector<uint32_t> pressedIds() const {
    std::vector<uint32_t> ids;
    for (const EventHotKeyID& id : pressed_) {
      EXPECT_EQ(id.signature, kSignature);
      ids.push_back(id.id);
    }
    return ids;
  }

  OtherClient other_;
  xcb_keycode_t keyL_ = 0;
  std::unique_ptr<X11HotKeyService> service_;
  std::vector<EventHotKeyID> pressed_;
  std::vector<bool> fromKeyTool_;
};

struct LockKeys {
  const char* label;
  QStringList toggles;  // lock keys switched on while typing
};

void PrintTo(const LockKeys& c, std::ostream* os) { *os << c.label; }

class X11HotKeyPressTest : public X11HotKeyServiceTest, public ::testing::WithParamInterface<LockKeys> {};

TEST_P(X11HotKeyPressTest, OnlyTheExactCombinationReachesTheHandler) {
  ASSERT_EQ(registerLockAll(), kNoErr);
  ASSERT_EQ(registerUnlockAll(), kNoErr);
  other_.showFocusedWindow();
  for (const QString& key : GetParam().toggles) xdotool({"key", key});

  // Control-Command-U last: once it arrives, everything typed before it has been seen.
  xdotool({"key", "ctrl+l", "super+l", "ctrl+shift+super+l", "ctrl+super+l", "ctrl+super+u"});
  EXPECT_TRUE(processUntil([&] { return !pressed_.empty() && pressed_.back().id == 32; }));
  EXPECT_EQ(pressedIds(), (std::vector<uint32_t>{37, 32})) << "one call per press, none for releases";

  // The other combinations went on to the focused window; the hot keys did not.
  const uint16_t lockKeys = XCB_MOD_MASK_LOCK | other_.numLockMask();
  std::vector<uint16_t> modifiersOfL;
  for (const OtherClient::Press& press : other_.presses()) {
    if (press.key == keyL_) modifiersOfL.push_back(press.state & ~lockKeys & 0xff);
  }
  EXPECT_EQ(modifiersOfL, (std::vector<uint16_t>{XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_4,
                                                 XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4}));

  for (const QString& key : GetParam().toggles) xdotool({"key", key});
}

INSTANTIATE_TEST_SUITE_P(LockStates, X11HotKeyPressTest,
                         ::testing::Values(LockKeys{"NoLockKey", {}}, LockKeys{"CapsLock", {"Caps_Lock"}},
                                           LockKeys{"NumLock", {"Num_Lock"}},
                                           LockKeys{"CapsAndNumLock", {"Caps_Lock", "Num_Lock"}}),
                         [](const auto& info) { return std::string(info.param.label); });

struct HeldVariant {
  const char* label;
  bool capsLock;
  bool numLock;
};

void PrintTo(const HeldVariant& c, std::ostream* os) { *os << c.label; }

class X11HotKeyHeldTest : public X11HotKeyServiceTest, public ::testing::WithParamInterface<HeldVariant> {};

TEST_P(X11HotKeyHeldTest, HeldByAnotherClientFailsAndKeepsNothing) {
  const uint16_t numLock = other_.numLockMask();
  ASSERT_NE(numLock, 0);
  const std::vector<uint16_t> variants = {0, XCB_MOD_MASK_LOCK, numLock,
                                          static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
  const uint16_t held = (GetParam().capsLock ? XCB_MOD_MASK_LOCK : 0) | (GetParam().numLock ? numLock : 0);
  ASSERT_EQ(other_.grab(keyL_, kControlSuper | held), 0);

  EXPECT_EQ(registerLockAll(), kEventHotKeyExistsErr);
  EXPECT_EQ(registerUnlockAll(), kNoErr) << "a failed key leaves the others working";
  // Every lock-key variant is free again: nothing of the failed key stays grabbed.
  for (uint16_t variant : variants) EXPECT_EQ(other_.grab(keyL_, kControlSuper | variant), 0) << variant;

  other_.ungrabAll();
  EXPECT_EQ(registerLockAll(), kNoErr) << "once released, the combination can be had";
  for (uint16_t variant : variants) EXPECT_EQ(other_.grab(keyL_, kControlSuper | variant), kBadAccess) << variant;
}

INSTANTIATE_TEST_SUITE_P(Variants, X11HotKeyHeldTest,
                         ::testing::Values(HeldVariant{"Plain", false, false}, HeldVariant{"CapsLock", true, false},
                                           HeldVariant{"NumLock", false, true}, HeldVariant{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The server repeats a held key; the user pressed it once.
TEST_F(X11HotKeyServiceTest, AHeldCombinationActsOnce) {
  ASSERT_TRUE(other_.autoRepeatOn()) << "the X server must repeat held keys for this test to mean anything";
  ASSERT_EQ(registerLockAll(), kNoErr);
  ASSERT_EQ(registerUnlockAll(), kNoErr);
  KeyPressRecorder recorder;
  other_.showFocusedWindow();

  xdotool({"keydown", "ctrl+super+l"});
  // Held past the repeat delay, with the events dispatched meanwhile as they
  // would be in the program.
  QDeadlineTimer held(1500);
  while (!held.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  xdotool({"keyup", "ctrl+super+l"});
  xdotool({"key", "ctrl+super+u"});
  EXPECT_TRUE(processUntil([&] { return !pressed_.empty() && pressed_.back().id == 32; }));

  EXPECT_GT(std::count(recorder.real.begin(), recorder.real.end(), keyL_), 2) << "the server repeated nothing";
  EXPECT_EQ(pressedIds(), (std::vector<uint32_t>{37, 32}));
  // And a new press after the hold acts again.
  xdotool({"key", "ctrl+super+l"});
  EXPECT_TRUE(processUntil([&] { return pressed_.size() >= 3; }));
  EXPECT_EQ(pressedIds(), (std::vector<uint32_t>{37, 32, 37}));
}

// Held past the server's repeat delay, the space bar is one press and, once it
// comes up, one release; a release seen by no event is found by the key state.
class X11HotKeyReleaseTest : public X11HotKeyServiceTest {
 protected:
  void SetUp() override {
    X11HotKeyServiceTest::SetUp();
    service_->installHotKeyReleasedHandler([this](const HotKeyPressedEvent& event) {
      EXPECT_EQ(QThread::currentThread(), app().thread());
      if (event.hotKeyId) released_.push_back(event.hotKeyId->id);
      return kNoErr;
    });
    ASSERT_EQ(service_->registerHotKey(kVK_Space, kLockAllModifiers, {kSignature, 49}), kNoErr);
    other_.showFocusedWindow();
  }
  void holdFor(int ms) {
    QDeadlineTimer held(ms);
    while (!held.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  std::vector<uint32_t> released_;
};

TEST_F(X11HotKeyReleaseTest, TheReleaseIsToldOnceAfterTheRepeats) {
  ASSERT_TRUE(other_.autoRepeatOn());
  KeyPressRecorder recorder;
  xdotool({"keydown", "ctrl+super+space"});
  EXPECT_TRUE(processUntil([&] { return !pressed_.empty(); }));
  holdFor(1500);
  EXPECT_GT(std::count(recorder.real.begin(), recorder.real.end(), other_.keycode(0x20)), 2)
      << "the server repeated nothing";
  EXPECT_TRUE(released_.empty()) << "a repeat is no release";
  xdotool({"keyup", "space"});
  EXPECT_TRUE(processUntil([&] { return !released_.empty(); }));
  xdotool({"keyup", "ctrl+super"});
  holdFor(500);
  EXPECT_EQ(pressedIds(), (std::vector<uint32_t>{49}));
  EXPECT_EQ(released_, (std::vector<uint32_t>{49}));
}

TEST_F(X11HotKeyReleaseTest, AReleaseThatGoesElsewhereIsFoundByTheKeyState) {
  xdotool({"keydown", "ctrl+super+space"});
  EXPECT_TRUE(processUntil([&] { return !pressed_.empty(); }));
  // The press's grab given up, as when another window of the program takes the
  // keyboard: the release goes to the focused window, not to the root.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_ungrab_keyboard(x11->connection(), XCB_CURRENT_TIME);
  xcb_flush(x11->connection());
  holdFor(300);
  EXPECT_TRUE(released_.empty());
  xdotool({"keyup", "ctrl+super+space"});
  EXPECT_TRUE(processUntil([&] { return !released_.empty(); }));
  EXPECT_EQ(released_, (std::vector<uint32_t>{49}));
}

// Any client can send any event to a window of the program's: a key press it
// sends is not the user's.
TEST_F(X11HotKeyServiceTest, ASentKeyPressDoesNotAct) {
  ASSERT_EQ(registerLockAll(), kNoErr);
  ASSERT_EQ(registerUnlockAll(), kNoErr);
  KeyPressRecorder recorder;
  QWindow window;
  other_.sendKeyPress(static_cast<xcb_window_t>(window.winId()), keyL_, kControlSuper);
  EXPECT_TRUE(processUntil([&] { return !recorder.sent.empty(); })) << "the sent press never arrived";

  xdotool({"key", "ctrl+super+u"});
  EXPECT_TRUE(processUntil([&] { return !pressed_.empty(); }));
  EXPECT_EQ(pressedIds(), (std::vector<uint32_t>{32}));
}

// xdotool types through XTEST: the press acts, told as a key tool's, whatever
// the lock keys, and a press of the same key by a sent event does not change it.
TEST_F(X11HotKeyServiceTest, AKeyTypedThroughXTestIsToldAsAKeyToolsPress) {
  ASSERT_EQ(registerLockAll(), kNoErr);
  ASSERT_EQ(service_->registerHotKey(kVK_Space, kLockAllModifiers, {kSignature, 49}), kNoErr);
  other_.showFocusedWindow();
  xdotool({"key", "ctrl+super+l"});
  xdotool({"key", "ctrl+super+space"});
  xdotool({"key", "Num_Lock", "ctrl+super+space", "Num_Lock"});
  EXPECT_TRUE(processUntil([&] { return pressed_.size() >= 3; }));
  EXPECT_EQ(pressedIds(), (std::vector<uint32_t>{37, 49, 49}));
  EXPECT_EQ(fromKeyTool_, (std::vector<bool>{true, true, true}));
}

TEST_F(X11HotKeyServiceTest, RejectsWhatItCannotGrab) {
  EXPECT_EQ(service_->registerHotKey(36, kLockAllModifiers, {kSignature, 36}), kEventHotKeyInvalidErr)
      << "not a letter key";
  EXPECT_EQ(service_->registerHotKey(kVK_ANSI_L, kLockAllModifiers | 0x0400, {kSignature, 37}), kEventHotKeyInvalidErr)
      << "CapsLock is no modifier of a hot key";
  ASSERT_EQ(registerLockAll(), kNoErr);
  EXPECT_EQ(registerLockAll(), kEventHotKeyExistsErr) << "registered twice";
}

TEST_F(X11HotKeyServiceTest, DestroyingTheServiceReleasesTheKeys) {
  ASSERT_EQ(registerLockAll(), kNoErr);
  service_.reset();
  EXPECT_EQ(other_.grab(keyL_, kControlSuper), 0);
}

// Runs in the child process of the test below.
[[noreturn]] void registerOnOffscreenPlatform() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "offscreen";
  char* argv[] = {name, nullptr};
  QGuiApplication offscreen(argc, argv);
  X11HotKeyService service;
  service.installHotKeyPressedHandler([](const HotKeyPressedEvent&) { return kNoErr; });
  const OSStatus status = service.registerHotKey(kVK_ANSI_L, kLockAllModifiers, {kSignature, 37});
  _exit(status == kEventHotKeyInvalidErr ? 0 : 1);
}

// A Qt platform without X (Wayland, offscreen) has no grabs to offer. The
// platform is chosen once per process, so this runs in a fresh one.
TEST(X11HotKeyServiceWithoutX11, RegistrationFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(registerOnOffscreenPlatform(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hushgate

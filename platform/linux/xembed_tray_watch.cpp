#include "platform/linux/xembed_tray_watch.h"

#include <xcb/xfixes.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include "platform/linux/log_categories.h"

namespace hushgate {

namespace {
constexpr int kPollMs = 1000;
}  // namespace

XembedTrayWatch::XembedTrayWatch(QObject* parent) : QObject(parent) {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return;
  connection_ = x11->connection();
  // The screen Qt's connection was opened on is the one its trays dock to.
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    std::string name(display);
    auto dot = name.rfind('.');
    auto colon = name.rfind(':');
    if (dot != std::string::npos && colon != std::string::npos && dot > colon)
      screen = std::atoi(name.c_str() + dot + 1);
  }
  const std::string atomName = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(atomName.size()), atomName.c_str()), nullptr);
  if (atom == nullptr) return;
  selection_ = atom->atom;
  std::free(atom);
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens))
    if (i == screen) root = screens.data->root;
  // Watching first, then asking: an owner that comes in between is told either way.
  const bool watching = root != XCB_WINDOW_NONE && watchOwnerChanges(root);
  if (check()) return;
  if (!watching) {
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, &XembedTrayWatch::check);
    timer_.start();
  }
}

XembedTrayWatch::~XembedTrayWatch() {
  if (filtering_ && QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool XembedTrayWatch::watchOwnerChanges(xcb_window_t root) {
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
  if (xfixes == nullptr || !xfixes->present) return false;
  // The version a client asks for decides what the server sends it; Qt asks for
  // a later one on this connection too.
  xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
      connection_, xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr);
  if (version == nullptr) return false;
  std::free(version);
  selectionNotify_ = static_cast<uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
  QCoreApplication::instance()->installNativeEventFilter(this);
  filtering_ = true;
  xcb_void_cookie_t selected = xcb_xfixes_select_selection_input_checked(
      connection_, root, selection_, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
  if (xcb_generic_error_t* error = xcb_request_check(connection_, selected)) {
    std::free(error);
    QCoreApplication::instance()->removeNativeEventFilter(this);
    filtering_ = false;
    return false;
  }
  return true;
}

bool XembedTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (present_ || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != selectionNotify_) return false;
  const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
  if (notify->selection == selection_ && notify->owner != XCB_WINDOW_NONE) found();
  // Qt may want the event as well.
  return false;
}

bool XembedTrayWatch::check() {
  if (connection_ == nullptr || selection_ == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
  bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  if (owned) found();
  return owned;
}

void XembedTrayWatch::found() {
  if (present_) return;
  present_ = true;
  timer_.stop();
  if (filtering_) {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    filtering_ = false;
  }
  qCDebug(lcTray) << "an XEmbed system tray is present";
  Q_EMIT trayAppeared();
}

}  // namespace hushgate

#include "platform/linux/xembed_tray_watch.h"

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
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, &XembedTrayWatch::poll);
  if (!check()) timer_.start();
}

bool XembedTrayWatch::check() {
  if (connection_ == nullptr || selection_ == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
  bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  if (owned && !present_) {
    present_ = true;
    timer_.stop();
    qCDebug(lcTray) << "an XEmbed system tray is present";
    Q_EMIT trayAppeared();
  }
  return owned;
}

void XembedTrayWatch::poll() { check(); }

}  // namespace hushgate

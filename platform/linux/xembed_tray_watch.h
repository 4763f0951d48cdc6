#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>

namespace hushgate {

// Tells when an XEmbed system tray is there (trayer, i3bar, the trays of many
// window managers): a client owns the _NET_SYSTEM_TRAY_S<screen> selection of
// the default screen. The X server says when the selection's owner changes
// (XFixes), so nothing is asked again while none comes; only a server without
// XFixes is asked once a second. On a display that is not X11 there never is one.
class XembedTrayWatch : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  explicit XembedTrayWatch(QObject* parent = nullptr);
  ~XembedTrayWatch() override;
  XembedTrayWatch(const XembedTrayWatch&) = delete;
  XembedTrayWatch& operator=(const XembedTrayWatch&) = delete;

  bool trayPresent() const { return present_; }
  // Asks the X server now; true when a tray owns the selection.
  bool check();

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 Q_SIGNALS:
  void trayAppeared();

 private:
  bool watchOwnerChanges(xcb_window_t root);
  void found();

  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
  // The XFixes event base: its selection notify arrives as this plus its number.
  uint8_t selectionNotify_ = 0;
  bool filtering_ = false;
  bool present_ = false;
  QTimer timer_;
};

}  // namespace hushgate

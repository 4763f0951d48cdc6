#pragma once

#include <xcb/xcb.h>

#include <QObject>
#include <QTimer>

namespace hushgate {

// Tells when an XEmbed system tray is there (trayer, i3bar, the trays of many
// window managers): a client owns the _NET_SYSTEM_TRAY_S<screen> selection of
// the default screen. Asked once a second until one is found; on a display
// that is not X11 there never is one.
class XembedTrayWatch : public QObject {
  Q_OBJECT
 public:
  explicit XembedTrayWatch(QObject* parent = nullptr);

  bool trayPresent() const { return present_; }
  // Asks the X server now; true when a tray owns the selection.
  bool check();

 Q_SIGNALS:
  void trayAppeared();

 private:
  void poll();

  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
  bool present_ = false;
  QTimer timer_;
};

}  // namespace hushgate

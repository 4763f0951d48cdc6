#pragma once

#include <QObject>
#include <set>
#include <string>
#include <vector>

#include "platform/hot_key_service.h"
#include "platform/linux/portal_global_shortcuts.h"
#include "platform/linux/x11_hot_key_service.h"

namespace hushgate {

// The program's global hot keys, bound the way the desktop offers:
// - through the desktop portal's GlobalShortcuts on a session that is not X11
//   (the X11 grab would only work while an Xwayland window has the focus) and
//   on X11 wherever a running portal offers the interface;
// - else as X11 key grabs, as before; also when the portal refuses, or goes
//   away later.
// Where neither can work, the unavailable handler is told, once.
// Registrations made in one turn of the event loop are bound together, since
// the portal binds a program's shortcuts in one session.
class DesktopHotKeyService : public QObject, public HotKeyService {
  Q_OBJECT
 public:
  DesktopHotKeyService();

  OSStatus registerHotKey(uint32_t keyCode, uint32_t modifiers, EventHotKeyID id) override;
  OSStatus installHotKeyPressedHandler(HotKeyHandler handler) override;
  void installHotKeyReleasedHandler(HotKeyHandler handler) override;
  void describeHotKey(EventHotKeyID id, const std::string& description) override;
  void installHotKeysUnavailableHandler(std::function<void()> handler) override;

  // How a combination is written for the portal ("CTRL+LOGO+l"); empty for
  // one that cannot be written.
  static QString portalTrigger(uint32_t keyCode, uint32_t modifiers);

 private:
  enum class Mode { Undecided, Portal, PortalPending, X11, None };
  struct Registration {
    uint32_t keyCode;
    uint32_t modifiers;
    EventHotKeyID id;
    std::string description;
  };

  static QString shortcutId(const EventHotKeyID& id);
  void bindThroughPortal();
  void fallBackToX11();
  void activated(const QString& shortcut);
  void deactivated(const QString& shortcut);
  // Tells the release of every shortcut still held: the binding is gone.
  void releaseAll();
  void release(const QString& shortcut);
  void unavailable();

  Mode mode_ = Mode::Undecided;
  bool onX11_;
  X11HotKeyService x11_;
  PortalGlobalShortcuts portal_;
  std::vector<Registration> registrations_;
  HotKeyHandler handler_;
  HotKeyHandler releaseHandler_;
  std::function<void()> unavailableHandler_;
  bool unavailableSaid_ = false;
  // Shortcuts the portal reported active and not yet released: its repeats of
  // a held key are not new presses.
  std::set<QString> held_;
};

}  // namespace hushgate

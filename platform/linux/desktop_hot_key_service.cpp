#include "platform/linux/desktop_hot_key_service.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QStringList>
#include <QTimer>
#include <algorithm>

#include "platform/linux/log_categories.h"

namespace hushgate {

namespace {
const QString kShortcutPrefix = QStringLiteral("hotkey-");
}  // namespace

DesktopHotKeyService::DesktopHotKeyService()
    : onX11_(QGuiApplication::platformName() == QLatin1String("xcb")), portal_(QDBusConnection::sessionBus()) {
  connect(&portal_, &PortalGlobalShortcuts::activated, this, &DesktopHotKeyService::activated);
  connect(&portal_, &PortalGlobalShortcuts::deactivated, this, &DesktopHotKeyService::deactivated);
  connect(&portal_, &PortalGlobalShortcuts::lost, this, [this] {
    // No Deactivated can come now for a key that is down.
    releaseAll();
    if (mode_ == Mode::Portal) fallBackToX11();
  });
  x11_.installHotKeysUnavailableHandler([this] { unavailable(); });
}

QString DesktopHotKeyService::shortcutId(const EventHotKeyID& id) { return kShortcutPrefix + QString::number(id.id); }

QString DesktopHotKeyService::portalTrigger(uint32_t keyCode, uint32_t modifiers) {
  const xcb_keysym_t keysym = keysymForVirtualKey(keyCode);
  if (keysym == 0) return {};
  // The portal's trigger format: its modifier names, then the key's keysym name
  // (a letter's is the letter, the space bar's "space").
  QStringList parts;
  if (modifiers & kControlKey) parts << QStringLiteral("CTRL");
  if (modifiers & kOptionKey) parts << QStringLiteral("ALT");
  if (modifiers & kShiftKey) parts << QStringLiteral("SHIFT");
  if (modifiers & kCmdKey) parts << QStringLiteral("LOGO");
  if (modifiers & ~(kControlKey | kOptionKey | kShiftKey | kCmdKey)) return {};
  if (keysym == 0x20)
    parts << QStringLiteral("space");
  else
    parts << QString(QChar(static_cast<char16_t>(keysym)));
  return parts.join(QLatin1Char('+'));
}

OSStatus DesktopHotKeyService::registerHotKey(uint32_t keyCode, uint32_t modifiers, EventHotKeyID id) {
  if (mode_ == Mode::Undecided) {
    // On X11 the portal is used only when it runs already: starting it here
    // would start a desktop's whole shortcut service for a program whose
    // grabs work anyway.
    const bool portal = !onX11_ || portal_.portalRunning();
    mode_ = portal ? Mode::PortalPending : Mode::X11;
    if (portal) QTimer::singleShot(0, this, &DesktopHotKeyService::bindThroughPortal);
  }
  auto same = [&](const Registration& r) { return r.keyCode == keyCode && r.modifiers == modifiers; };
  switch (mode_) {
    case Mode::X11:
    case Mode::None: {
      OSStatus status = x11_.registerHotKey(keyCode, modifiers, id);
      if (status == kNoErr) registrations_.push_back({keyCode, modifiers, id, {}});
      return status;
    }
    case Mode::PortalPending:
    case Mode::Portal:
    case Mode::Undecided:
      break;
  }
  if (portalTrigger(keyCode, modifiers).isEmpty()) return kEventHotKeyInvalidErr;
  if (std::any_of(registrations_.begin(), registrations_.end(), same)) return kEventHotKeyExistsErr;
  registrations_.push_back({keyCode, modifiers, id, {}});
  // A combination added once bound goes in a binding of its own.
  if (mode_ == Mode::Portal) {
    mode_ = Mode::PortalPending;
    QTimer::singleShot(0, this, &DesktopHotKeyService::bindThroughPortal);
  }
  return kNoErr;
}

OSStatus DesktopHotKeyService::installHotKeyPressedHandler(HotKeyHandler handler) {
  handler_ = handler;
  return x11_.installHotKeyPressedHandler(std::move(handler));
}

void DesktopHotKeyService::installHotKeyReleasedHandler(HotKeyHandler handler) {
  releaseHandler_ = handler;
  x11_.installHotKeyReleasedHandler(std::move(handler));
}

void DesktopHotKeyService::describeHotKey(EventHotKeyID id, const std::string& description) {
  for (Registration& registration : registrations_)
    if (registration.id.signature == id.signature && registration.id.id == id.id)
      registration.description = description;
}

void DesktopHotKeyService::installHotKeysUnavailableHandler(std::function<void()> handler) {
  unavailableHandler_ = std::move(handler);
}

void DesktopHotKeyService::bindThroughPortal() {
  if (mode_ != Mode::PortalPending) return;
  // The session that saw a key go down is closed by the new binding.
  releaseAll();
  PortalShortcuts shortcuts;
  for (const Registration& registration : registrations_) {
    QVariantMap properties{
        {QStringLiteral("preferred_trigger"), portalTrigger(registration.keyCode, registration.modifiers)}};
    if (!registration.description.empty())
      properties.insert(QStringLiteral("description"), QString::fromStdString(registration.description));
    shortcuts.append({shortcutId(registration.id), properties});
  }
  portal_.bind(shortcuts, !onX11_, [this](bool bound) {
    if (bound) {
      mode_ = Mode::Portal;
      qCDebug(lcHotKeys) << "hot keys bound through the desktop portal";
      return;
    }
    fallBackToX11();
  });
}

void DesktopHotKeyService::fallBackToX11() {
  mode_ = Mode::X11;
  if (!x11_.available()) {
    mode_ = Mode::None;
    unavailable();
    return;
  }
  std::vector<Registration> grabbed;
  for (const Registration& registration : registrations_) {
    OSStatus status = x11_.registerHotKey(registration.keyCode, registration.modifiers, registration.id);
    if (status == kNoErr)
      grabbed.push_back(registration);
    else
      qCDebug(lcHotKeys) << "hot key" << shortcutId(registration.id) << "not grabbed, status" << status;
  }
  registrations_ = std::move(grabbed);
}

void DesktopHotKeyService::activated(const QString& shortcut) {
  if (mode_ != Mode::Portal || !handler_) return;
  // A held key's repeats come as more activations before the one release.
  if (!held_.insert(shortcut).second) return;
  for (const Registration& registration : registrations_) {
    if (shortcutId(registration.id) == shortcut) {
      HotKeyHandler handler = handler_;  // the handler may install another one
      handler(HotKeyPressedEvent{registration.id});
      return;
    }
  }
}

void DesktopHotKeyService::deactivated(const QString& shortcut) {
  if (held_.erase(shortcut) != 0) release(shortcut);
}

void DesktopHotKeyService::releaseAll() {
  std::set<QString> held;
  held.swap(held_);
  for (const QString& shortcut : held) release(shortcut);
}

void DesktopHotKeyService::release(const QString& shortcut) {
  if (!releaseHandler_) return;
  for (const Registration& registration : registrations_) {
    if (shortcutId(registration.id) == shortcut) {
      HotKeyHandler handler = releaseHandler_;  // the handler may install another one
      handler(HotKeyPressedEvent{registration.id});
      return;
    }
  }
}

void DesktopHotKeyService::unavailable() {
  if (unavailableSaid_) return;
  unavailableSaid_ = true;
  qCDebug(lcHotKeys) << "no hot keys: the desktop binds none for the program and no key can be grabbed";
  if (unavailableHandler_) unavailableHandler_();
}

}  // namespace hushgate

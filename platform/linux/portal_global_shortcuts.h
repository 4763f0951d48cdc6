#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>

namespace hushgate {

// One shortcut as the desktop portal takes it: an id and its properties
// ("description", "preferred_trigger").
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

// Global shortcuts bound through the desktop portal's
// org.freedesktop.portal.GlobalShortcuts (xdg-desktop-portal 1.16 and later
// with a desktop that implements it: KDE Plasma 5.27, GNOME 48, Hyprland).
// - The session handle token is always the same, so the desktop remembers
//   what the user bound to the program's shortcuts from one start to the next.
// - Plasma 5.27 takes the shortcuts from CreateSession's options and answers
//   with them bound; its BindShortcuts would only open its settings page, so
//   BindShortcuts is sent only when CreateSession's answer has no shortcuts.
// - Newer portals want a program outside a sandbox to say who it is first
//   (org.freedesktop.host.portal.Registry); older ones lack that interface,
//   which is no failure.
// Signals are taken only from the owner of the portal's name.
class PortalGlobalShortcuts : public QObject, protected QDBusContext {
  Q_OBJECT
 public:
  static const QString kAppId;
  static const QString kSessionToken;

  explicit PortalGlobalShortcuts(QDBusConnection bus, QObject* parent = nullptr);

  // Whether the portal's name has an owner now; asked without starting it.
  bool portalRunning() const;
  // Binds `shortcuts`; `done` is called once with the outcome. `startPortal`
  // lets the bus start the portal when it is not running.
  void bind(const PortalShortcuts& shortcuts, bool startPortal, std::function<void(bool bound)> done);

 Q_SIGNALS:
  void activated(const QString& id);
  void deactivated(const QString& id);
  // The portal went away or closed the session: the binding is gone.
  void lost();

 private Q_SLOTS:
  void response(uint code, const QVariantMap& results);
  void activatedSignal(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                       const QVariantMap& options);
  void deactivatedSignal(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                         const QVariantMap& options);
  void sessionClosed(const QVariantMap& details);
  void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

 private:
  // The portal's answer: its response code and results, or, when the call itself
  // failed, the bus's error (its name and message say why).
  struct Reply {
    uint code = 0;
    QVariantMap results;
    QDBusError error;
    bool failed() const { return error.isValid() || code != 0; }
    QString why() const;
  };
  using Answer = std::function<void(const Reply& reply)>;
  // Sends a portal request whose answer comes as a Response signal on the
  // request's object, listened to before the call goes out.
  void request(const QString& method, const QList<QVariant>& arguments, QVariantMap options, Answer answer,
               bool startPortal);
  // The request's answer, once: it stops listening on the request's object.
  void finishRequest(const QString& path, const Reply& reply);
  void createSession(const PortalShortcuts& shortcuts, bool startPortal, std::function<void(bool)> done);
  void bindShortcuts(const PortalShortcuts& shortcuts, std::function<void(bool)> done);
  void fail(const char* what, std::function<void(bool)>& done);
  QString senderPart() const;

  QDBusConnection bus_;
  QDBusServiceWatcher owner_;
  QString sessionHandle_;
  int requests_ = 0;
  std::map<QString, Answer> pending_;
};

}  // namespace hushgate

Q_DECLARE_METATYPE(hushgate::PortalShortcut)

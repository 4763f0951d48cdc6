#include "platform/linux/portal_global_shortcuts.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "platform/linux/log_categories.h"

namespace hushgate {

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString kRegistryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Desktops may ask the user before they answer a request.
constexpr int kRequestTimeoutMs = 120000;
}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

const QString PortalGlobalShortcuts::kAppId = QStringLiteral("hushgate");
const QString PortalGlobalShortcuts::kSessionToken = QStringLiteral("hushgate");

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(bus), owner_(kPortalService, bus, QDBusServiceWatcher::WatchForOwnerChange) {
  static const bool registered = [] {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    return true;
  }();
  (void)registered;
  connect(&owner_, &QDBusServiceWatcher::serviceOwnerChanged, this, &PortalGlobalShortcuts::ownerChanged);
  // By the well-known name: QtDBus then takes these only from its owner.
  bus_.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
               SLOT(activatedSignal(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  bus_.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Deactivated"), this,
               SLOT(deactivatedSignal(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

bool PortalGlobalShortcuts::portalRunning() const {
  QDBusConnectionInterface* names = bus_.interface();
  return names != nullptr && names->isServiceRegistered(kPortalService).value();
}

QString PortalGlobalShortcuts::senderPart() const {
  QString sender = bus_.baseService();
  if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return sender;
}

void PortalGlobalShortcuts::fail(const char* what, std::function<void(bool)>& done) {
  qCDebug(lcHotKeys) << "portal shortcuts not bound:" << what;
  auto then = std::move(done);
  if (then) then(false);
}

void PortalGlobalShortcuts::bind(const PortalShortcuts& shortcuts, bool startPortal,
                                 std::function<void(bool bound)> done) {
  // A new set of shortcuts goes in a session of its own, under the same token.
  if (!sessionHandle_.isEmpty()) {
    bus_.disconnect(kPortalService, sessionHandle_, kSessionInterface, QStringLiteral("Closed"), this,
                    SLOT(sessionClosed(QVariantMap)));
    bus_.asyncCall(
        QDBusMessage::createMethodCall(kPortalService, sessionHandle_, kSessionInterface, QStringLiteral("Close")));
    sessionHandle_.clear();
  }
  QDBusMessage version =
      QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPropertiesInterface, QStringLiteral("Get"));
  version << kShortcutsInterface << QStringLiteral("version");
  version.setAutoStartService(startPortal);
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(version), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this,
          [this, shortcuts, startPortal, done = std::move(done)](QDBusPendingCallWatcher* finished) mutable {
            finished->deleteLater();
            QDBusPendingReply<QDBusVariant> reply = *finished;
            if (reply.isError()) {
              qCDebug(lcHotKeys).noquote()
                  << "no GlobalShortcuts version:" << reply.error().name() + ": " + reply.error().message();
              return fail("the portal offers no GlobalShortcuts", done);
            }
            qCDebug(lcHotKeys) << "portal GlobalShortcuts version" << reply.value().variant().toUInt();
            // Said before the session, and answered or not, the session follows.
            QDBusMessage registry = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRegistryInterface,
                                                                   QStringLiteral("Register"));
            registry << kAppId << QVariantMap{};
            auto* said = new QDBusPendingCallWatcher(bus_.asyncCall(registry), this);
            connect(said, &QDBusPendingCallWatcher::finished, this,
                    [this, shortcuts, startPortal, done = std::move(done)](QDBusPendingCallWatcher* answered) mutable {
                      answered->deleteLater();
                      createSession(shortcuts, startPortal, std::move(done));
                    });
          });
}

void PortalGlobalShortcuts::request(const QString& method, const QList<QVariant>& arguments, QVariantMap options,
                                    Answer answer, bool startPortal) {
  const QString token = QStringLiteral("hushgate_%1").arg(++requests_);
  const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderPart(), token);
  options.insert(QStringLiteral("handle_token"), token);
  pending_[path] = std::move(answer);
  bus_.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
               SLOT(response(uint, QVariantMap)));
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, method);
  QList<QVariant> all = arguments;
  all.append(options);
  call.setArguments(all);
  call.setAutoStartService(startPortal);
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, kRequestTimeoutMs), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *finished;
    if (!reply.isError()) return;
    finishRequest(path, {0, {}, reply.error()});
  });
}

void PortalGlobalShortcuts::response(uint code, const QVariantMap& results) {
  finishRequest(message().path(), {code, results, {}});
}

QString PortalGlobalShortcuts::Reply::why() const {
  if (error.isValid()) return error.name() + QStringLiteral(": ") + error.message();
  // The portal's own codes: 1 the user cancelled, 2 anything else.
  return QStringLiteral("response %1").arg(code);
}

void PortalGlobalShortcuts::finishRequest(const QString& path, const Reply& reply) {
  auto found = pending_.find(path);
  if (found == pending_.end()) return;
  Answer answer = std::move(found->second);
  pending_.erase(found);
  bus_.disconnect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(response(uint, QVariantMap)));
  answer(reply);
}

void PortalGlobalShortcuts::createSession(const PortalShortcuts& shortcuts, bool startPortal,
                                          std::function<void(bool)> done) {
  QVariantMap options{{QStringLiteral("session_handle_token"), kSessionToken},
                      {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}};
  request(
      QStringLiteral("CreateSession"), {}, options,
      [this, shortcuts, done = std::move(done)](const Reply& reply) mutable {
        if (reply.failed()) {
          qCWarning(lcHotKeys).noquote() << "the desktop portal refused the shortcuts session:" << reply.why();
          return fail("CreateSession was refused", done);
        }
        const QVariantMap& results = reply.results;
        const QString handle = results.value(QStringLiteral("session_handle")).toString();
        if (handle.isEmpty()) return fail("CreateSession gave no session", done);
        sessionHandle_ = handle;
        bus_.connect(kPortalService, handle, kSessionInterface, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed(QVariantMap)));
        if (results.contains(QStringLiteral("shortcuts"))) {
          qCDebug(lcHotKeys) << "portal shortcuts bound at session start";
          auto then = std::move(done);
          then(true);
          return;
        }
        bindShortcuts(shortcuts, std::move(done));
      },
      startPortal);
}

void PortalGlobalShortcuts::bindShortcuts(const PortalShortcuts& shortcuts, std::function<void(bool)> done) {
  request(
      QStringLiteral("BindShortcuts"),
      {QVariant::fromValue(QDBusObjectPath(sessionHandle_)), QVariant::fromValue(shortcuts), QString()}, {},
      [this, done = std::move(done)](const Reply& reply) mutable {
        if (reply.failed()) {
          sessionHandle_.clear();
          qCWarning(lcHotKeys).noquote() << "the desktop portal refused to bind the hot keys:" << reply.why();
          return fail("BindShortcuts was refused", done);
        }
        qCDebug(lcHotKeys) << "portal shortcuts bound";
        auto then = std::move(done);
        then(true);
      },
      false);
}

void PortalGlobalShortcuts::activatedSignal(const QDBusObjectPath& session, const QString& id, qulonglong,
                                            const QVariantMap&) {
  if (!sessionHandle_.isEmpty() && session.path() == sessionHandle_) Q_EMIT activated(id);
}

void PortalGlobalShortcuts::deactivatedSignal(const QDBusObjectPath& session, const QString& id, qulonglong,
                                              const QVariantMap&) {
  if (!sessionHandle_.isEmpty() && session.path() == sessionHandle_) Q_EMIT deactivated(id);
}

void PortalGlobalShortcuts::sessionClosed(const QVariantMap&) {
  if (sessionHandle_.isEmpty() || message().path() != sessionHandle_) return;
  qCDebug(lcHotKeys) << "the portal closed the shortcuts session";
  sessionHandle_.clear();
  Q_EMIT lost();
}

void PortalGlobalShortcuts::ownerChanged(const QString&, const QString&, const QString&) {
  if (sessionHandle_.isEmpty()) return;
  qCDebug(lcHotKeys) << "the portal went away with the shortcuts session";
  sessionHandle_.clear();
  Q_EMIT lost();
}

}  // namespace hushgate

#include "platform/linux/tray_host_watch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

namespace hushgate {

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// A panel often brings both kinds of tray, its StatusNotifierItem host a
// moment after its XEmbed tray: give the host that moment.
constexpr std::chrono::milliseconds kXembedGrace{2000};
}  // namespace

TrayHostWatch::TrayHostWatch(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(bus), names_(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange) {
  connect(&names_, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayHostWatch::ownerChanged);
  // Connecting by the well-known name makes QtDBus accept these signals only
  // from the name's current owner.
  bus_.connect(kWatcherService, kWatcherPath, kWatcherInterface, QStringLiteral("StatusNotifierHostRegistered"), this,
               SLOT(hostRegistered()));
  bus_.connect(kWatcherService, kWatcherPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
               SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  query();
  connect(&xembed_, &XembedTrayWatch::trayAppeared, this, &TrayHostWatch::xembedTrayFound);
  if (xembed_.trayPresent()) xembedTrayFound();
}

void TrayHostWatch::xembedTrayFound() {
  whenStillAbsent(kXembedGrace, [this] {
    if (xembedReady_) return;
    xembedReady_ = true;
    Q_EMIT xembedTrayAppeared();
  });
}

void TrayHostWatch::ownerChanged(const QString&, const QString&, const QString& newOwner) {
  available_ = false;
  if (newOwner.isEmpty()) return;
  if (watcherSeen_) restartPending_ = true;
  watcherSeen_ = true;
  query();
}

void TrayHostWatch::hostRegistered() { query(); }

void TrayHostWatch::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
  if (interface != kWatcherInterface) return;
  auto found = changed.find(QStringLiteral("IsStatusNotifierHostRegistered"));
  if (found != changed.end()) answered(found->toBool());
}

void TrayHostWatch::query(std::function<void(bool registered)> then) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kPropertiesInterface, QStringLiteral("Get"));
  call << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this,
          [this, then = std::move(then)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            QDBusPendingReply<QDBusVariant> reply = *finished;
            if (reply.isError()) {
              if (then) then(false);
              return;
            }
            watcherSeen_ = true;
            const bool registered = reply.value().variant().toBool();
            answered(registered);
            if (then) then(registered);
          });
}

void TrayHostWatch::whenStillAbsent(std::chrono::milliseconds delay, std::function<void()> absent) {
  QTimer::singleShot(delay, this, [this, absent = std::move(absent)] {
    if (available_ || xembedReady_) return;
    query([this, absent](bool) {
      if (!available_ && !xembedReady_) absent();
    });
  });
}

void TrayHostWatch::answered(bool registered) {
  if (!registered || available_) return;
  available_ = true;
  bool restarted = restartPending_;
  restartPending_ = false;
  Q_EMIT hostAppeared(restarted);
}

}  // namespace hushgate

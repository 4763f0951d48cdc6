#include "platform/linux/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>
#include <QVariantMap>

#include "platform/linux/icon_theme.h"
#include "platform/linux/resource_bundle.h"

namespace hushgate {
namespace {
// How long the second start waits for the notification server to take its notice.
constexpr int kNoticeTimeoutMs = 5000;
}  // namespace

SingleInstance::SingleInstance(std::string busName, QDBusConnection connection)
    : busName_(std::move(busName)), connection_(std::move(connection)) {}

SingleInstance::Result SingleInstance::acquire(const std::string& alreadyRunning) {
  QDBusConnectionInterface* bus = connection_.isConnected() ? connection_.interface() : nullptr;
  if (bus == nullptr) return Result::NoSessionBus;
  // Not queued: a second start must learn at once that the name is taken.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      bus->registerService(QString::fromStdString(busName_), QDBusConnectionInterface::DontQueueService,
                           QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid()) return Result::NoSessionBus;
  if (reply.value() == QDBusConnectionInterface::ServiceRegistered) return Result::Acquired;
  announceAlreadyRunning(alreadyRunning);
  return Result::AlreadyRunning;
}

void SingleInstance::announceAlreadyRunning(const std::string& text) {
  // A start from a launcher has no terminal: the desktop's notification server
  // is where the user sees that nothing new started.
  QString icon = QString::fromStdString(notificationIcon(ResourceBundle::defaultResourceDirectory()));
  if (icon.startsWith(QLatin1Char('/'))) icon = QUrl::fromLocalFile(icon).toString(QUrl::FullyEncoded);
  const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntryId)},
                          {QStringLiteral("suppress-sound"), true}};
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  notify << QStringLiteral("Hushgate") << 0u << icon << QString::fromStdString(text) << QString() << QStringList()
         << hints << -1;
  // Waited for: the program ends right after, and a message still queued would go with it.
  connection_.call(notify, QDBus::Block, kNoticeTimeoutMs);
}

}  // namespace hushgate

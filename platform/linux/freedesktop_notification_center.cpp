#include "platform/linux/freedesktop_notification_center.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <utility>

#include "platform/linux/log_categories.h"

namespace hushgate {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A server slower than this to say what it reads is not answering.
constexpr int kCapabilitiesTimeoutMs = 1000;

// The freedesktop sound theme's name for an incoming message; servers that play
// sounds map it to the desktop's own notification sound.
const QString kSoundName = QStringLiteral("message-new-instant");

// Servers accept a file: URL or a theme icon name; a bare path is only a
// common extension, so paths go out as URLs.
std::string iconArgument(const std::string& iconPath) {
  if (iconPath.starts_with('/')) {
    return QUrl::fromLocalFile(QString::fromStdString(iconPath)).toString(QUrl::FullyEncoded).toStdString();
  }
  return iconPath;
}

}  // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(std::string appName, std::string appIcon,
                                                             std::string desktopEntry)
    : appName_(std::move(appName)), appIcon_(iconArgument(appIcon)), desktopEntry_(std::move(desktopEntry)) {
  serverWatch_ = std::make_unique<QDBusServiceWatcher>(kService, QDBusConnection::sessionBus(),
                                                       QDBusServiceWatcher::WatchForOwnerChange);
  QObject::connect(serverWatch_.get(), &QDBusServiceWatcher::serviceOwnerChanged,
                   [this](const QString&, const QString&, const QString&) {
                     bodyMarkup_.reset();
                     showsAppName_.reset();
                   });
}

std::string FreedesktopNotificationCenter::escapedForMarkup(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else if (c == '>')
      escaped += "&gt;";
    else
      escaped += c;
  }
  return escaped;
}

// Asked the first time a body goes to this server, and waited for: a body sent
// before the answer would be read one way or the other by guess.
bool FreedesktopNotificationCenter::serverReadsBodyMarkup() {
  if (bodyMarkup_) return *bodyMarkup_;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCapabilitiesTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    // No server answers: the banner goes nowhere either. Asked again next time.
    if (lcNotifications().isWarningEnabled())
      qCWarning(lcNotifications) << "GetCapabilities failed:" << reply.errorName();
    return false;
  }
  bodyMarkup_ = reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
  return *bodyMarkup_;
}

bool FreedesktopNotificationCenter::serverShowsAppName() {
  if (showsAppName_) return *showsAppName_;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation"));
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCapabilitiesTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  const QString server = reply.arguments().constFirst().toString();
  showsAppName_ = server == QLatin1String("gnome-shell") || server == QLatin1String("Plasma");
  return *showsAppName_;
}

void FreedesktopNotificationCenter::setDelegate(UserNotificationCenterDelegate* delegate) { delegate_ = delegate; }

void FreedesktopNotificationCenter::deliverNotification(const UserNotification& notification) {
  // Without a delegate nobody objects, so the banner is shown.
  if (delegate_ != nullptr && !delegate_->shouldPresentNotification(notification)) return;

  QVariantMap hints;
  // The desktop groups the banners under the program's entry, where the user
  // can also silence them; every banner is about a device.
  if (!desktopEntry_.empty()) hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(desktopEntry_));
  hints.insert(QStringLiteral("category"), QStringLiteral("device"));
  if (notification.soundName) {
    hints.insert(QStringLiteral("sound-name"), kSoundName);
  } else {
    // Some servers play a sound for every banner unless told otherwise.
    hints.insert(QStringLiteral("suppress-sound"), true);
  }

  // A body that only repeats the name in the banner's head is left out there.
  const std::string text =
      notification.informativeText == appName_ && serverShowsAppName() ? std::string() : notification.informativeText;
  const std::string body = !text.empty() && serverReadsBodyMarkup() ? escapedForMarkup(text) : text;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  call << QString::fromStdString(appName_)            // app_name
       << quint32{0}                                  // replaces_id: always a new banner
       << QString::fromStdString(appIcon_)            // app_icon
       << QString::fromStdString(notification.title)  // summary
       << QString::fromStdString(body)                // body
       << QStringList{}                               // actions
       << hints                                       // hints
       << qint32{-1};                                 // expire_timeout: the server's default
  // The pending reply is dropped on purpose: an error (no server, a server that
  // refuses) changes nothing for the caller, and waiting would stall the loop.
  QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
  // Only a diagnostic asked for looks at the answer.
  if (lcNotifications().isWarningEnabled()) {
    auto* watcher = new QDBusPendingCallWatcher(pending);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* finished) {
      if (finished->isError()) qCWarning(lcNotifications) << "Notify failed:" << finished->error().name();
      finished->deleteLater();
    });
  }
}

}  // namespace hushgate

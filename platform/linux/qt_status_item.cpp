#include "platform/linux/qt_status_item.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QMenu>
#include <QPixmap>
#include <QTimer>

#include "platform/linux/log_categories.h"
#include "platform/linux/qt_image_icons.h"
#include "platform/linux/qt_menu_mirror.h"
#include "platform/linux/qt_status_item_adaptor.h"

namespace hushgate {

namespace {
// Qt's own re-registration with a new watcher can race and is never retried:
// register again once the new watcher has settled.
constexpr int kReshowDelayMs = 1000;
// Tray icons made in one process, of which Qt numbers its exported items.
constexpr int kMaxTrayInstances = 16;
}  // namespace

QtStatusItem::QtStatusItem(QtImageIcons& icons, bool hostAvailable) : icons_(icons), hostAvailable_(hostAvailable) {}

QtStatusItem::~QtStatusItem() {
  // The tray refers to the mirror's menu.
  tray_.reset();
  mirror_.reset();
}

QIcon QtStatusItem::trayIconImage() const {
  QIcon icon = icons_.trayIconFor(image_);
  if (!icon.isNull()) return icon;
  // A tray icon must have a picture; a missing resource shows as an empty one.
  QPixmap empty(64, 64);
  empty.fill(Qt::transparent);
  return QIcon(empty);
}

void QtStatusItem::setImage(const Image* image) {
  if (image == image_ && (tray_ || image == nullptr)) return;
  image_ = image;
  if (tray_)
    tray_->setIcon(trayIconImage());
  else
    createTrayIfReady();
}

void QtStatusItem::setToolTip(const std::string& toolTip) {
  toolTip_ = QString::fromStdString(toolTip);
  if (tray_) tray_->setToolTip(toolTip_);
}

void QtStatusItem::setMenu(Menu* menu) {
  if (mirror_ && &mirror_->model() == menu) return;
  if (tray_) tray_->setContextMenu(nullptr);
  if (mirror_) mirror_->detach();
  mirror_.reset();
  if (menu != nullptr) {
    mirror_ = std::make_unique<QtMenuMirror>(*menu, icons_);
    mirror_->setResponder(responder_);
    if (!delivering_) mirror_->stopDelivery();
    applyHost();
    if (tray_) tray_->setContextMenu(mirror_->rootMenu());
  }
}

Menu* QtStatusItem::menu() const { return mirror_ ? &mirror_->model() : nullptr; }

void QtStatusItem::setResponder(ActionResponder* responder) {
  responder_ = responder;
  if (mirror_) mirror_->setResponder(responder);
}

void QtStatusItem::stopDelivery() {
  delivering_ = false;
  if (mirror_) mirror_->stopDelivery();
}

void QtStatusItem::hostAppeared(bool watcherRestarted) {
  hostAvailable_ = true;
  if (!tray_) {
    createTrayIfReady();
    return;
  }
  if (!watcherRestarted) return;
  followHost();
  tray_->hide();
  QTimer::singleShot(kReshowDelayMs, tray_.get(), [this] {
    if (tray_ && hostAvailable_) tray_->show();
  });
}

void QtStatusItem::xembedTrayAppeared() {
  xembedAvailable_ = true;
  createTrayIfReady();
}

void QtStatusItem::createTrayIfReady() {
  if (tray_ || !(hostAvailable_ || xembedAvailable_) || image_ == nullptr) return;
  // Before the panel first reads the menu.
  followHost();
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setIcon(trayIconImage());
  tray_->setToolTip(toolTip_);
  if (mirror_) tray_->setContextMenu(mirror_->rootMenu());
  connect(tray_.get(), &QSystemTrayIcon::activated, this, &QtStatusItem::activated);
  tray_->show();
  sayItemIsMenu();
  qCDebug(lcTray) << "status item shown, icon name" << tray_->icon().name();
}

void QtStatusItem::followHost() {
  host_ = hostAvailable_ ? watcherHost(QDBusConnection::sessionBus()) : StatusHost::Other;
  qCDebug(lcTray) << "status host:" << static_cast<int>(host_);
  applyHost();
}

void QtStatusItem::applyHost() {
  if (!mirror_) return;
  mirror_->setShortMenu(host_ == StatusHost::GnomeShell);
  mirror_->setMarksDisabledItemsOnlyWhenOn(host_ == StatusHost::Plasma);
}

void QtStatusItem::sayItemIsMenu() {
  // Qt's tray exports its item on a connection of its own, named after the
  // process and the number of the tray icon within it.
  for (int instance = 1; instance <= kMaxTrayInstances; ++instance) {
    QDBusConnection connection(
        QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(instance));
    if (connection.isConnected() && QtStatusItemAdaptor::takeOver(connection, *tray_)) return;
  }
  qCDebug(lcTray) << "no exported status item (an XEmbed tray, or Qt exports it elsewhere)";
}

void QtStatusItem::activated(QSystemTrayIcon::ActivationReason reason) {
  // The item is nothing but its menu: a left or a middle click opens it as a
  // right click does, where the pointer is. A panel draws the menu itself on a
  // right click and sends no ContextMenu then, so that one is left alone.
  qCDebug(lcTray) << "status item activated:" << reason;
  if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::MiddleClick) return;
  if (!mirror_ || !delivering_) return;
  QMenu* menu = mirror_->rootMenu();
  if (menu->isVisible()) {
    menu->hide();
    return;
  }
  menu->popup(QCursor::pos());
}

}  // namespace hushgate

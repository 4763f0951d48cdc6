#include "platform/linux/qt_status_item_adaptor.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QImage>
#include <QMetaClassInfo>
#include <QMetaObject>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QtEndian>

#include "platform/linux/status_host.h"

namespace hushgate {

namespace {
const char* const kInterface = "org.kde.StatusNotifierItem";
const QString kItemPath = QStringLiteral("/StatusNotifierItem");

QDBusAbstractAdaptor* interfaceAdaptor(QObject* item) {
  for (QObject* child : item->children()) {
    auto* adaptor = qobject_cast<QDBusAbstractAdaptor*>(child);
    if (adaptor == nullptr || qobject_cast<QtStatusItemAdaptor*>(adaptor) != nullptr) continue;
    const QMetaObject* meta = adaptor->metaObject();
    int index = meta->indexOfClassInfo("D-Bus Interface");
    if (index >= 0 && qstrcmp(meta->classInfo(index).value(), kInterface) == 0) return adaptor;
  }
  return nullptr;
}
}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const StatusIconPixmap& pixmap) {
  argument.beginStructure();
  argument << pixmap.width << pixmap.height << pixmap.data;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusIconPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.data;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusIconToolTip& toolTip) {
  argument.beginStructure();
  argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusIconToolTip& toolTip) {
  argument.beginStructure();
  argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
  argument.endStructure();
  return argument;
}

StatusIconPixmaps statusIconPixmaps(const QIcon& icon) {
  StatusIconPixmaps pixmaps;
  if (icon.isNull()) return pixmaps;
  QList<QSize> sizes = icon.availableSizes();
  if (sizes.isEmpty()) sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48)};
  for (const QSize& size : sizes) {
    QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) continue;
    StatusIconPixmap pixmap{image.width(), image.height(), {}};
    pixmap.data.resize(static_cast<qsizetype>(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<uint32_t*>(pixmap.data.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) *out++ = qToBigEndian(line[x]);
    }
    pixmaps.append(std::move(pixmap));
  }
  return pixmaps;
}

bool QtStatusItemAdaptor::takeOver(const QDBusConnection& connection, const QSystemTrayIcon& tray) {
  QObject* item = connection.objectRegisteredAt(kItemPath);
  if (item == nullptr) return false;
  for (QObject* child : item->children())
    if (qobject_cast<QtStatusItemAdaptor*>(child) != nullptr) return true;
  QDBusAbstractAdaptor* original = interfaceAdaptor(item);
  if (original == nullptr) return false;
  static const bool registered = [] {
    qDBusRegisterMetaType<StatusIconPixmap>();
    qDBusRegisterMetaType<StatusIconPixmaps>();
    qDBusRegisterMetaType<StatusIconToolTip>();
    return true;
  }();
  (void)registered;
  // QtDBus lets the last adaptor of an interface answer for it.
  new QtStatusItemAdaptor(item, original, connection, tray);
  return true;
}

QtStatusItemAdaptor::QtStatusItemAdaptor(QObject* item, QDBusAbstractAdaptor* original,
                                         const QDBusConnection& connection, const QSystemTrayIcon& tray)
    : QDBusAbstractAdaptor(item), original_(original), connection_(connection), tray_(tray) {
  setAutoRelaySignals(true);
  // Qt's tray tells its own adaptor of changes; they go out through this one.
  connect(original, SIGNAL(NewAttentionIcon()), this, SIGNAL(NewAttentionIcon()));
  connect(original, SIGNAL(NewIcon()), this, SIGNAL(NewIcon()));
  connect(original, SIGNAL(NewOverlayIcon()), this, SIGNAL(NewOverlayIcon()));
  connect(original, SIGNAL(NewMenu()), this, SIGNAL(NewMenu()));
  connect(original, SIGNAL(NewStatus(QString)), this, SIGNAL(NewStatus(QString)));
  connect(original, SIGNAL(NewTitle()), this, SIGNAL(NewTitle()));
  connect(original, SIGNAL(NewToolTip()), this, SIGNAL(NewToolTip()));
}

QVariant QtStatusItemAdaptor::forwarded(const char* name) const { return original_->property(name); }

StatusIconPixmaps QtStatusItemAdaptor::iconPixmap() const { return statusIconPixmaps(tray_.icon()); }

StatusIconToolTip QtStatusItemAdaptor::toolTip() const {
  StatusIconToolTip toolTip;
  toolTip.title = tray_.toolTip();
  return toolTip;
}

void QtStatusItemAdaptor::Activate(int x, int y, const QDBusMessage& message) {
  if (statusHostOfProgram(busPeerProgram(connection_, message.service())) == StatusHost::Plasma) {
    message.setDelayedReply(true);
    connection_.send(message.createErrorReply(QDBusError::NotSupported,
                                              QStringLiteral("The item is its menu: open the menu instead")));
    return;
  }
  QMetaObject::invokeMethod(original_, "Activate", Q_ARG(int, x), Q_ARG(int, y));
}

void QtStatusItemAdaptor::ContextMenu(int x, int y) {
  QMetaObject::invokeMethod(original_, "ContextMenu", Q_ARG(int, x), Q_ARG(int, y));
}

void QtStatusItemAdaptor::SecondaryActivate(int x, int y) {
  QMetaObject::invokeMethod(original_, "SecondaryActivate", Q_ARG(int, x), Q_ARG(int, y));
}

void QtStatusItemAdaptor::Scroll(int delta, const QString& orientation) {
  QMetaObject::invokeMethod(original_, "Scroll", Q_ARG(int, delta), Q_ARG(QString, orientation));
}

}  // namespace hushgate

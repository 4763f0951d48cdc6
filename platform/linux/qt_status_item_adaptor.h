#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QString>

class QSystemTrayIcon;

namespace hushgate {

// One picture of an exported status icon: ARGB32 in network byte order.
struct StatusIconPixmap {
  int width = 0;
  int height = 0;
  QByteArray data;
};
using StatusIconPixmaps = QList<StatusIconPixmap>;

struct StatusIconToolTip {
  QString iconName;
  StatusIconPixmaps pixmaps;
  QString title;
  QString text;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StatusIconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusIconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusIconToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusIconToolTip& toolTip);

StatusIconPixmaps statusIconPixmaps(const QIcon& icon);

// Takes over the status notifier interface of the item Qt's tray exports, to
// say that the item is its menu (ItemIsMenu): panels then open the exported
// menu, which they draw in their own theme, on a left click as on a right one,
// instead of asking the program to pop up a menu of its own. Plasma's panel asks
// all the same, and draws the exported menu only when the call fails: it gets
// that answer. Everything else is answered as Qt's own adaptor answers it, and
// its signals are passed on.
class QtStatusItemAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString AttentionIconName READ attentionIconName)
  Q_PROPERTY(hushgate::StatusIconPixmaps AttentionIconPixmap READ attentionIconPixmap)
  Q_PROPERTY(QString AttentionMovieName READ attentionMovieName)
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString IconName READ iconName)
  Q_PROPERTY(hushgate::StatusIconPixmaps IconPixmap READ iconPixmap)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)
  Q_PROPERTY(QString OverlayIconName READ overlayIconName)
  Q_PROPERTY(hushgate::StatusIconPixmaps OverlayIconPixmap READ overlayIconPixmap)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(hushgate::StatusIconToolTip ToolTip READ toolTip)

 public:
  // Replaces the adaptor of the item `tray` exports at /StatusNotifierItem on
  // `connection`, if it is there (or already replaced). Returns whether it is.
  static bool takeOver(const QDBusConnection& connection, const QSystemTrayIcon& tray);

  QString attentionIconName() const { return forwarded("AttentionIconName").toString(); }
  StatusIconPixmaps attentionIconPixmap() const { return {}; }
  QString attentionMovieName() const { return {}; }
  QString category() const { return forwarded("Category").toString(); }
  QString iconName() const { return forwarded("IconName").toString(); }
  StatusIconPixmaps iconPixmap() const;
  QString id() const { return forwarded("Id").toString(); }
  bool itemIsMenu() const { return true; }
  QDBusObjectPath menu() const { return forwarded("Menu").value<QDBusObjectPath>(); }
  QString overlayIconName() const { return {}; }
  StatusIconPixmaps overlayIconPixmap() const { return {}; }
  QString status() const { return forwarded("Status").toString(); }
  QString title() const { return forwarded("Title").toString(); }
  StatusIconToolTip toolTip() const;

 public Q_SLOTS:
  void Activate(int x, int y, const QDBusMessage& message);
  void ContextMenu(int x, int y);
  void SecondaryActivate(int x, int y);
  void Scroll(int delta, const QString& orientation);

 Q_SIGNALS:
  void NewAttentionIcon();
  void NewIcon();
  void NewOverlayIcon();
  void NewMenu();
  void NewStatus(const QString& status);
  void NewTitle();
  void NewToolTip();

 private:
  QtStatusItemAdaptor(QObject* item, QDBusAbstractAdaptor* original, const QDBusConnection& connection,
                      const QSystemTrayIcon& tray);
  QVariant forwarded(const char* name) const;

  QDBusAbstractAdaptor* original_;
  QDBusConnection connection_;
  const QSystemTrayIcon& tray_;
};

}  // namespace hushgate

Q_DECLARE_METATYPE(hushgate::StatusIconPixmap)
Q_DECLARE_METATYPE(hushgate::StatusIconToolTip)

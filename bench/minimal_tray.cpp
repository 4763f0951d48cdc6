// The least a Qt 6 status item costs, as the peer the program's footprint and
// start-up are set beside: one icon, an 11-item menu and a 500 ms timer, nothing
// else.
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  QPixmap picture(64, 64);
  picture.fill(Qt::darkGray);
  QMenu menu;
  for (int i = 1; i <= 10; ++i) menu.addAction(QStringLiteral("Item %1").arg(i));
  menu.addAction(QStringLiteral("Quit"), &app, &QApplication::quit);

  QSystemTrayIcon tray{QIcon(picture)};
  tray.setToolTip(QStringLiteral("minimal tray"));
  tray.setContextMenu(&menu);
  tray.show();

  int ticks = 0;
  QTimer timer;
  timer.setInterval(500);
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start();
  return QApplication::exec();
}

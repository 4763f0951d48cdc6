#include "platform/linux/qt_application.h"

#include <QApplication>
#include <QMetaObject>

namespace hushgate {

QtApplication::QtApplication(std::function<void()> willTerminate) : willTerminate_(std::move(willTerminate)) {}

int QtApplication::run(int, char**, ApplicationDelegate& delegate) {
  // Launching has finished once the loop runs: the delegate is called from the
  // first turn of the loop, not from here.
  QMetaObject::invokeMethod(
      qApp,
      [this, &delegate] {
        if (!terminated_) delegate.applicationDidFinishLaunching();
      },
      Qt::QueuedConnection);
  if (terminated_) return 0;
  return QApplication::exec();
}

void QtApplication::terminate() {
  if (terminated_) return;
  terminated_ = true;
  if (willTerminate_) willTerminate_();
  QApplication::exit(0);
}

}  // namespace hushgate

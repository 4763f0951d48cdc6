#pragma once

#include <QDialog>
#include <QIcon>
#include <QPointer>

#include "platform/alert.h"

namespace hushgate {

// Alerts as Qt dialogs: the message in bold, the informative text below it,
// the accessory text view under both and the single OK button, with the
// application's icon as window icon. Needs a QApplication.
//
// runModal shows the box and returns once it is up: the event loop goes on,
// so nothing the program does (keeping microphones locked above all) waits on
// a person pressing OK. The box stays until it is dismissed and is freed with
// everything it holds when it closes.
class QtAlertPresenter : public AlertPresenter {
 public:
  // The application font's size in points.
  double systemFontSize() const override;
  void runModal(const Alert& alert) override;

  // The box on screen, or null once it has closed; for tests.
  QDialog* shownAlert() const { return shown_; }

 private:
  QPointer<QDialog> shown_;
  QIcon windowIcon_;
};

}  // namespace hushgate

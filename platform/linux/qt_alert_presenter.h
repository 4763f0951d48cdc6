#pragma once

#include "platform/alert.h"

namespace hushgate {

// Alerts as modal Qt dialogs: the message in bold, the informative text below it,
// the accessory text view under both and the single OK button. Needs a QApplication.
class QtAlertPresenter : public AlertPresenter {
 public:
  // The application font's size in points.
  double systemFontSize() const override;
  void runModal(const Alert& alert) override;
};

}  // namespace hushgate

#include "platform/sim/sim_alert_presenter.h"

namespace hushgate::sim {

double SimAlertPresenter::systemFontSize() const {
  record_.append("alerts.systemFontSize");
  return kSystemFontSize;
}

void SimAlertPresenter::runModal(const Alert& alert) {
  record_.append("alerts.runModal");
  alerts_.push_back(alert);
  if (whileShowing_) whileShowing_(alert);
}

}  // namespace hushgate::sim

#pragma once

#include <functional>
#include <vector>

#include "platform/alert.h"
#include "platform/sim/call_record.h"

namespace hushgate::sim {

// Modal alerts return at once; a test can hook into the moment one is showing
// to see what the program had (and had not) done before it blocked.
class SimAlertPresenter : public AlertPresenter {
 public:
  static constexpr double kSystemFontSize = 13.0;

  explicit SimAlertPresenter(CallRecord& record) : record_(record) {}

  double systemFontSize() const override;
  void runModal(const Alert& alert) override;

  void setWhileShowing(std::function<void(const Alert&)> callback) { whileShowing_ = std::move(callback); }
  const std::vector<Alert>& alerts() const { return alerts_; }

 private:
  CallRecord& record_;
  std::function<void(const Alert&)> whileShowing_;
  std::vector<Alert> alerts_;
};

}  // namespace hushgate::sim

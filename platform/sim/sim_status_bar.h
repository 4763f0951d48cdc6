#pragma once

#include <memory>
#include <vector>

#include "platform/sim/call_record.h"
#include "platform/sim/sim_status_item.h"
#include "platform/status_bar.h"

namespace hushgate::sim {

// Keeps every item it made, so a test sees a second creation as a second item.
class SimStatusBar : public StatusBar {
 public:
  explicit SimStatusBar(CallRecord& record) : record_(record) {}

  StatusItem& statusItemWithLength(double length) override;

  const std::vector<std::unique_ptr<SimStatusItem>>& items() const { return items_; }
  // The first item made; null before any.
  SimStatusItem* item() const { return items_.empty() ? nullptr : items_.front().get(); }

 private:
  CallRecord& record_;
  std::vector<std::unique_ptr<SimStatusItem>> items_;
};

}  // namespace hushgate::sim

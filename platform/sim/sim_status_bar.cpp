#include "platform/sim/sim_status_bar.h"

#include <cstdio>

namespace hushgate::sim {

StatusItem& SimStatusBar::statusItemWithLength(double length) {
  char line[64];
  std::snprintf(line, sizeof line, "statusBar.statusItemWithLength %g", length);
  record_.append(line);
  items_.push_back(std::make_unique<SimStatusItem>(length, record_));
  return *items_.back();
}

}  // namespace hushgate::sim

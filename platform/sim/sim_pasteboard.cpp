#include "platform/sim/sim_pasteboard.h"

#include <algorithm>

namespace hushgate::sim {

void SimPasteboard::declareTypes(const std::vector<std::string>& types) {
  record_.append("pasteboard.declareTypes");
  declaredTypes_ = types;
  contents_.clear();
  ++declareCount_;
}

bool SimPasteboard::setString(const std::string& text, const std::string& type) {
  record_.append("pasteboard.setString " + type);
  if (std::find(declaredTypes_.begin(), declaredTypes_.end(), type) == declaredTypes_.end()) return false;
  contents_[type] = text;
  return true;
}

}  // namespace hushgate::sim

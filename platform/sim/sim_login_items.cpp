#include "platform/sim/sim_login_items.h"

namespace hushgate::sim {

bool SimLoginItems::setLoginItemEnabled(const std::string& identifier, bool enabled) {
  record_.append("loginItems.set " + identifier + (enabled ? " 1" : " 0"));
  calls_.emplace_back(identifier, enabled);
  return result_;
}

}  // namespace hushgate::sim

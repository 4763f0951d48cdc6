#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/login_items.h"
#include "platform/sim/call_record.h"

namespace hushgate::sim {

class SimLoginItems : public LoginItems {
 public:
  explicit SimLoginItems(CallRecord& record) : record_(record) {}

  bool setLoginItemEnabled(const std::string& identifier, bool enabled) override;

  void setResult(bool result) { result_ = result; }
  // (identifier, enabled) of every call, in order.
  const std::vector<std::pair<std::string, bool>>& calls() const { return calls_; }

 private:
  CallRecord& record_;
  bool result_ = true;
  std::vector<std::pair<std::string, bool>> calls_;
};

}  // namespace hushgate::sim

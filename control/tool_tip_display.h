#pragma once

#include <string>

namespace hushgate {

// Where the control interface's logic shows who uses which microphone: the
// status item's tool tip, which the delegate owns.
class ToolTipDisplay {
 public:
  virtual ~ToolTipDisplay() = default;
  // False while there is no status item yet to show it on.
  virtual bool showToolTip(const std::string& text) = 0;
};

}  // namespace hushgate

#pragma once

#include <string>

#include "platform/image.h"
#include "platform/menu.h"

namespace hushgate {

constexpr double kVariableStatusItemLength = -1.0;

class StatusItem {
 public:
  virtual ~StatusItem() = default;
  virtual void setImage(const Image* image) = 0;
  virtual const Image* image() const = 0;
  virtual void setToolTip(const std::string& toolTip) = 0;
  virtual void setHighlightMode(bool highlight) = 0;
  // The menu stays owned by the caller and must outlive the item's use of it.
  virtual void setMenu(Menu* menu) = 0;
  virtual Menu* menu() const = 0;
};

class StatusBar {
 public:
  virtual ~StatusBar() = default;
  // The status bar owns the item; it lives until the process ends.
  virtual StatusItem& statusItemWithLength(double length) = 0;
};

}  // namespace hushgate

#pragma once

#include <string>
#include <vector>

#include "platform/sim/call_record.h"
#include "platform/status_bar.h"

namespace hushgate::sim {

// A status item that keeps what it was given, and every image it showed.
class SimStatusItem : public StatusItem {
 public:
  SimStatusItem(double length, CallRecord& record) : length_(length), record_(record) {}

  void setImage(const Image* image) override;
  const Image* image() const override { return image_; }
  void setToolTip(const std::string& toolTip) override;
  void setHighlightMode(bool highlight) override;
  void setMenu(Menu* menu) override;
  Menu* menu() const override { return menu_; }

  double length() const { return length_; }
  const std::string& toolTip() const { return toolTip_; }
  bool highlightMode() const { return highlightMode_; }
  // Every image passed to setImage, in order, null included.
  const std::vector<const Image*>& imageHistory() const { return imageHistory_; }
  int setImageCount() const { return static_cast<int>(imageHistory_.size()); }
  int setMenuCount() const { return setMenuCount_; }

 private:
  double length_;
  CallRecord& record_;
  const Image* image_ = nullptr;
  std::vector<const Image*> imageHistory_;
  std::string toolTip_;
  bool highlightMode_ = false;
  Menu* menu_ = nullptr;
  int setMenuCount_ = 0;
};

}  // namespace hushgate::sim

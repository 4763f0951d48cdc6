#include "platform/sim/sim_status_item.h"

namespace hushgate::sim {

void SimStatusItem::setImage(const Image* image) {
  record_.append("statusItem.setImage " + (image != nullptr ? image->name() : std::string("none")));
  image_ = image;
  imageHistory_.push_back(image);
}

void SimStatusItem::setToolTip(const std::string& toolTip) {
  record_.append("statusItem.setToolTip " + toolTip);
  toolTip_ = toolTip;
}

void SimStatusItem::setHighlightMode(bool highlight) {
  record_.append(highlight ? "statusItem.setHighlightMode 1" : "statusItem.setHighlightMode 0");
  highlightMode_ = highlight;
}

void SimStatusItem::setMenu(Menu* menu) {
  record_.append("statusItem.setMenu");
  menu_ = menu;
  ++setMenuCount_;
}

}  // namespace hushgate::sim

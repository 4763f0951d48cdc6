#pragma once

#include <memory>
#include <vector>

#include "platform/linux/qt_image_icons.h"
#include "platform/status_bar.h"

namespace hushgate {

class QtStatusItem;
class TrayHostWatch;

// The panel's status area, reached through the StatusNotifierItem protocol.
class QtStatusBar : public StatusBar {
 public:
  QtStatusBar();
  ~QtStatusBar() override;
  QtStatusBar(const QtStatusBar&) = delete;
  QtStatusBar& operator=(const QtStatusBar&) = delete;

  StatusItem& statusItemWithLength(double length) override;

  // Who answers the menus' actions; their items are enabled by its answers.
  void setActionResponder(ActionResponder* responder);
  // Drops every later choice made in the menus: the program is ending.
  void stopDelivery();

 private:
  QtImageIcons icons_;
  std::unique_ptr<TrayHostWatch> hostWatch_;
  std::vector<std::unique_ptr<QtStatusItem>> items_;
  ActionResponder* responder_ = nullptr;
  bool delivering_ = true;
};

}  // namespace hushgate

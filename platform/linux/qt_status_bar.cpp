#include "platform/linux/qt_status_bar.h"

#include <QDBusConnection>

#include "platform/linux/qt_status_item.h"
#include "platform/linux/tray_host_watch.h"

namespace hushgate {

QtStatusBar::QtStatusBar() : hostWatch_(std::make_unique<TrayHostWatch>(QDBusConnection::sessionBus())) {}

QtStatusBar::~QtStatusBar() {
  items_.clear();
  hostWatch_.reset();
}

StatusItem& QtStatusBar::statusItemWithLength(double) {
  auto item = std::make_unique<QtStatusItem>(icons_, hostWatch_->hostAvailable());
  QObject::connect(hostWatch_.get(), &TrayHostWatch::hostAppeared, item.get(), &QtStatusItem::hostAppeared);
  QObject::connect(hostWatch_.get(), &TrayHostWatch::xembedTrayAppeared, item.get(), &QtStatusItem::xembedTrayAppeared);
  if (hostWatch_->xembedTrayReady()) item->xembedTrayAppeared();
  item->setResponder(responder_);
  if (!delivering_) item->stopDelivery();
  items_.push_back(std::move(item));
  return *items_.back();
}

void QtStatusBar::setActionResponder(ActionResponder* responder) {
  responder_ = responder;
  for (auto& item : items_) item->setResponder(responder);
}

void QtStatusBar::stopDelivery() {
  delivering_ = false;
  for (auto& item : items_) item->stopDelivery();
}

}  // namespace hushgate

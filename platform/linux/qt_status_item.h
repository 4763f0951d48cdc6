#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <memory>
#include <string>

#include "platform/linux/status_host.h"
#include "platform/status_bar.h"

namespace hushgate {

class QtImageIcons;
class QtMenuMirror;

// A status item as a tray icon. The tray icon is made only once a panel host
// is known to exist (see TrayHostWatch) and an image is set; until then the
// item keeps what it is given.
class QtStatusItem : public QObject, public StatusItem {
  Q_OBJECT
 public:
  QtStatusItem(QtImageIcons& icons, bool hostAvailable);
  ~QtStatusItem() override;

  void setImage(const Image* image) override;
  const Image* image() const override { return image_; }
  void setToolTip(const std::string& toolTip) override;
  void setHighlightMode(bool highlight) override { highlight_ = highlight; }
  void setMenu(Menu* menu) override;
  Menu* menu() const override;

  void setResponder(ActionResponder* responder);
  void stopDelivery();
  // The tray icon, once there is one; for tests.
  QSystemTrayIcon* trayIcon() const { return tray_.get(); }

 public Q_SLOTS:
  void hostAppeared(bool watcherRestarted);
  // No host came but an XEmbed tray is there: the icon docks in it. Qt keeps
  // the kind of tray it chose for the life of the process.
  void xembedTrayAppeared();

 private:
  void createTrayIfReady();
  // Lays the menu out for the shell whose watcher the item registers with.
  void followHost();
  void applyHost();
  void sayItemIsMenu();
  void activated(QSystemTrayIcon::ActivationReason reason);
  QIcon trayIconImage() const;

  QtImageIcons& icons_;
  bool hostAvailable_;
  bool xembedAvailable_ = false;
  StatusHost host_ = StatusHost::Other;
  const Image* image_ = nullptr;
  QString toolTip_;
  bool highlight_ = false;
  ActionResponder* responder_ = nullptr;
  bool delivering_ = true;
  std::unique_ptr<QtMenuMirror> mirror_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace hushgate

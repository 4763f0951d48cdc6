#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/menu.h"

class QAction;
class QMenu;

namespace hushgate {

class QtImageIcons;
class QtMenuMirrorStyle;

// A QMenu tree that follows a menu model through its observer calls, so the
// tray exports it to the panel. The model decides everything; the mirror only
// draws it and hands the panel's choices back:
// - an action is delivered only for an item that is shown, enabled by the
//   enabling rule and reachable through shown parents, as a native menu would,
//   since a panel can send "clicked" for any item id;
// - only the root menu tells its delegate that it opens and closes.
class QtMenuMirror : public QObject, public MenuObserver {
  Q_OBJECT
 public:
  QtMenuMirror(Menu& root, QtImageIcons& icons);
  // Leaves the model alone: by the time the mirror goes, the model may be gone.
  ~QtMenuMirror() override;

  QMenu* rootMenu() const;
  Menu& model() const { return root_; }
  void setResponder(ActionResponder* responder);
  // Stops observing the model, which must still exist.
  void detach();
  // From now on the panel's choices and open/close calls are dropped.
  void stopDelivery() { delivering_ = false; }

  void menuItemChanged(const MenuItem& item) override;
  void menuItemsChanged(const Menu& menu) override;

  // How an item's key equivalent is written on this desktop: Command is the
  // Ctrl key, and Control together with Command is Ctrl+Super.
  static QKeySequence keySequenceFor(const MenuItem& item);
  // The title as action text, written so the exported label shows it literally
  // (no mnemonic is taken from "&" or "_").
  static QString actionText(const std::string& title);

 private:
  struct MirroredMenu {
    std::unique_ptr<QMenu> qmenu;
    std::vector<const MenuItem*> items;
  };
  struct MirroredItem {
    QAction* action = nullptr;
    const Menu* submenu = nullptr;
  };

  void mirrorMenu(const Menu& menu);
  void syncMenu(const Menu& menu);
  void addItem(const MenuItem& item, QMenu* qmenu);
  void syncSubmenu(const MenuItem& item);
  void forgetItem(const MenuItem* item);
  void forgetMenu(const Menu* menu);
  void updateAction(const MenuItem& item, QAction* action);
  void refreshAll();
  void deliver(const MenuItem* item);
  bool isShownWithParents(const MenuItem& item) const;
  void willOpen();
  void didClose();

  Menu& root_;
  QtImageIcons& icons_;
  // Before the menus that use it, so it outlives them.
  std::unique_ptr<QtMenuMirrorStyle> style_;
  ActionResponder* responder_ = nullptr;
  bool observing_ = true;
  bool delivering_ = true;
  std::unordered_map<const Menu*, MirroredMenu> menus_;
  std::unordered_map<const MenuItem*, MirroredItem> items_;
};

}  // namespace hushgate

#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <memory>
#include <unordered_map>
#include <unordered_set>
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
// - only the root menu tells its delegate that it opens and closes;
// - where the panel cannot scroll a menu, the root's headings are shown as
//   their short-menu role says (setShortMenu).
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
  // For a panel that cannot scroll the menu: each folded heading of the root
  // becomes a submenu of its rows, which can be opened while one of them is
  // shown; omitted headings and a separator between two folds are left out.
  // Off, everything is in line again.
  void setShortMenu(bool shortMenu);
  bool shortMenu() const { return short_; }
  // Whether a disabled check-mark item (a heading) that is off is exported
  // without its mark, for panels that would draw an empty box on it.
  void setMarksDisabledItemsOnlyWhenOn(bool onlyWhenOn);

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
  void addItem(const MenuItem& item, QMenu* qmenu, QObject* owner);
  void refold();
  void leaveOutSeparatorsBetweenFolds();
  bool leftOut(const MenuItem& item) const;
  // In a short menu, the item shown as a toggle of its two choices, and the
  // choice that choosing it makes (null when it cannot).
  bool isToggle(const MenuItem& item) const;
  const MenuItem* toggleChoice(const MenuItem& item) const;
  // In a short menu, a row of a fold with a submenu of its own: such a panel
  // cannot open a submenu inside a submenu, so the row stands as a heading
  // with its submenu's rows in line under it.
  bool isFlattened(const MenuItem& item) const;
  void placeFlattened(const MenuItem& item);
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
  bool short_ = false;
  bool marksDisabledOnlyWhenOn_ = false;
  std::unordered_map<const Menu*, MirroredMenu> menus_;
  // In a short menu: each folded heading's submenu, the heading of each row
  // shown in one, and the separators left out between two folds.
  std::unordered_map<const MenuItem*, std::unique_ptr<QMenu>> folds_;
  std::unordered_map<const MenuItem*, const MenuItem*> foldedInto_;
  std::unordered_set<const MenuItem*> separatorsLeftOut_;
  std::unordered_map<const MenuItem*, MirroredItem> items_;
};

}  // namespace hushgate

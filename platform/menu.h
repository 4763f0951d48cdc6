#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"

namespace hushgate {

class Menu;
class MenuItem;

// Key-equivalent modifier masks.
constexpr uint32_t kControlKeyMask = 0x40000;
constexpr uint32_t kCommandKeyMask = 0x100000;

constexpr int kOffState = 0;
constexpr int kOnState = 1;

// Who answers menu actions by name. The menus enable an item exactly when it has
// a submenu or its action is one the responder answers.
class ActionResponder {
 public:
  virtual ~ActionResponder() = default;
  virtual bool respondsToAction(std::string_view action) const = 0;
  virtual void performAction(std::string_view action) = 0;
};

class MenuDelegate {
 public:
  virtual ~MenuDelegate() = default;
  virtual void menuWillOpen(Menu& menu) = 0;
  virtual void menuDidClose(Menu& menu) = 0;
};

// Told of every change anywhere in the menu tree it observes, so a backend can
// mirror the model. Changes in submenus bubble up to the root's observers.
class MenuObserver {
 public:
  virtual ~MenuObserver() = default;
  virtual void menuItemChanged(const MenuItem& item) = 0;
  virtual void menuItemsChanged(const Menu& menu) = 0;
};

// How an item is shown by a panel that cannot scroll its menus, where the
// whole menu must fit the screen. Shown: as it is. For a heading of the root:
// Folded, as a submenu of its title holding its rows down to the next
// separator; Omitted, not at all, its rows kept in line under the separator
// before them. Toggle, for an item whose submenu is a choice of two check
// items of which one is on: as one check item with the item's own state,
// choosing it choosing the one that is off (such a panel cannot open a
// submenu inside a submenu).
enum class ShortMenuRole { Shown, Folded, Omitted, Toggle };

class MenuItem {
 public:
  explicit MenuItem(std::string title = "", std::string action = "", std::string keyEquivalent = "");
  static std::unique_ptr<MenuItem> separatorItem();
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;
  ~MenuItem();

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  // Empty when the item has no action.
  const std::string& action() const { return action_; }
  void setAction(std::string action);
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key);
  // Defaults to Command, as the platform's items do.
  uint32_t keyEquivalentModifierMask() const { return modifierMask_; }
  void setKeyEquivalentModifierMask(uint32_t mask);
  int tag() const { return tag_; }
  void setTag(int tag);
  int state() const { return state_; }
  void setState(int state);
  // An item whose state is a check mark, on or off; drawn with its mark box
  // even while off, so the box does not come and go with the state.
  bool isCheckable() const { return checkable_; }
  void setCheckable(bool checkable);
  ShortMenuRole shortMenuRole() const { return shortMenuRole_; }
  void setShortMenuRole(ShortMenuRole role);
  const Image* image() const { return image_; }
  void setImage(const Image* image);
  const Image* offStateImage() const { return offStateImage_; }
  void setOffStateImage(const Image* image);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool isSeparatorItem() const { return separator_; }
  Menu* submenu() const { return submenu_.get(); }
  void setSubmenu(std::unique_ptr<Menu> submenu);
  Menu* menu() const { return menu_; }

  // The enabling rule of the menus.
  bool isEnabled(const ActionResponder& responder) const;

 private:
  friend class Menu;
  void changed();

  std::string title_;
  std::string action_;
  std::string keyEquivalent_;
  uint32_t modifierMask_ = kCommandKeyMask;
  int tag_ = 0;
  int state_ = kOffState;
  bool checkable_ = false;
  ShortMenuRole shortMenuRole_ = ShortMenuRole::Shown;
  const Image* image_ = nullptr;
  const Image* offStateImage_ = nullptr;
  bool hidden_ = false;
  bool separator_ = false;
  std::unique_ptr<Menu> submenu_;
  Menu* menu_ = nullptr;
};

class Menu {
 public:
  Menu() = default;
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;
  ~Menu();

  // The menu takes the item and returns it for the caller to keep.
  MenuItem* addItem(std::unique_ptr<MenuItem> item);
  void removeAllItems();
  int numberOfItems() const { return static_cast<int>(items_.size()); }
  MenuItem* itemAtIndex(int index) const;
  MenuItem* itemWithTag(int tag) const;
  int indexOfItem(const MenuItem* item) const;

  MenuDelegate* delegate() const { return delegate_; }
  void setDelegate(MenuDelegate* delegate) { delegate_ = delegate; }
  // The item whose submenu this is; null for a root menu.
  MenuItem* supermenuItem() const { return supermenuItem_; }

  void addObserver(MenuObserver* observer);
  void removeObserver(MenuObserver* observer);

 private:
  friend class MenuItem;
  void notifyItemChanged(const MenuItem& item);
  void notifyItemsChanged(const Menu& menu);

  std::vector<std::unique_ptr<MenuItem>> items_;
  MenuDelegate* delegate_ = nullptr;
  MenuItem* supermenuItem_ = nullptr;
  std::vector<MenuObserver*> observers_;
};

}  // namespace hushgate

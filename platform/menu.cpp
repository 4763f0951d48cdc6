#include "platform/menu.h"

#include <algorithm>

namespace hushgate {

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : title_(std::move(title)), action_(std::move(action)), keyEquivalent_(std::move(keyEquivalent)) {}

MenuItem::~MenuItem() = default;

std::unique_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = std::make_unique<MenuItem>();
  item->separator_ = true;
  return item;
}

void MenuItem::changed() {
  if (menu_ != nullptr) menu_->notifyItemChanged(*this);
}

void MenuItem::setTitle(std::string title) {
  if (title == title_) return;
  title_ = std::move(title);
  changed();
}

void MenuItem::setAction(std::string action) {
  if (action == action_) return;
  action_ = std::move(action);
  changed();
}

void MenuItem::setKeyEquivalent(std::string key) {
  if (key == keyEquivalent_) return;
  keyEquivalent_ = std::move(key);
  changed();
}

void MenuItem::setKeyEquivalentModifierMask(uint32_t mask) {
  if (mask == modifierMask_) return;
  modifierMask_ = mask;
  changed();
}

void MenuItem::setTag(int tag) {
  if (tag == tag_) return;
  tag_ = tag;
  changed();
}

void MenuItem::setState(int state) {
  if (state == state_) return;
  state_ = state;
  changed();
}

void MenuItem::setCheckable(bool checkable) {
  if (checkable == checkable_) return;
  checkable_ = checkable;
  changed();
}

void MenuItem::setShortMenuRole(ShortMenuRole role) {
  if (role == shortMenuRole_) return;
  shortMenuRole_ = role;
  changed();
}

void MenuItem::setImage(const Image* image) {
  if (image == image_) return;
  image_ = image;
  changed();
}

void MenuItem::setOffStateImage(const Image* image) {
  if (image == offStateImage_) return;
  offStateImage_ = image;
  changed();
}

void MenuItem::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  changed();
}

void MenuItem::setSubmenu(std::unique_ptr<Menu> submenu) {
  if (submenu_) submenu_->supermenuItem_ = nullptr;
  submenu_ = std::move(submenu);
  if (submenu_) submenu_->supermenuItem_ = this;
  if (menu_ != nullptr) menu_->notifyItemsChanged(*menu_);
}

bool MenuItem::isEnabled(const ActionResponder& responder) const {
  if (separator_) return false;
  if (submenu_) return true;
  return !action_.empty() && responder.respondsToAction(action_);
}

Menu::~Menu() {
  // Items may outlive nothing: detach them so their change calls stay silent.
  for (auto& item : items_) item->menu_ = nullptr;
}

MenuItem* Menu::addItem(std::unique_ptr<MenuItem> item) {
  item->menu_ = this;
  items_.push_back(std::move(item));
  notifyItemsChanged(*this);
  return items_.back().get();
}

void Menu::removeAllItems() {
  if (items_.empty()) return;
  for (auto& item : items_) item->menu_ = nullptr;
  items_.clear();
  notifyItemsChanged(*this);
}

MenuItem* Menu::itemAtIndex(int index) const {
  if (index < 0 || index >= numberOfItems()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

MenuItem* Menu::itemWithTag(int tag) const {
  for (const auto& item : items_)
    if (item->tag() == tag) return item.get();
  return nullptr;
}

int Menu::indexOfItem(const MenuItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return static_cast<int>(i);
  return -1;
}

void Menu::addObserver(MenuObserver* observer) { observers_.push_back(observer); }

void Menu::removeObserver(MenuObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Menu::notifyItemChanged(const MenuItem& item) {
  for (auto* observer : observers_) observer->menuItemChanged(item);
  if (supermenuItem_ != nullptr && supermenuItem_->menu_ != nullptr) supermenuItem_->menu_->notifyItemChanged(item);
}

void Menu::notifyItemsChanged(const Menu& menu) {
  for (auto* observer : observers_) observer->menuItemsChanged(menu);
  if (supermenuItem_ != nullptr && supermenuItem_->menu_ != nullptr) supermenuItem_->menu_->notifyItemsChanged(menu);
}

}  // namespace hushgate

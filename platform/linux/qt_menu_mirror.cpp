#include "platform/linux/qt_menu_mirror.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

#include "platform/linux/qt_image_icons.h"
#include "platform/linux/qt_menu_mirror_style.h"

namespace hushgate {

namespace {
constexpr uint32_t kShiftKeyMask = 0x20000;
constexpr uint32_t kAlternateKeyMask = 0x80000;
}  // namespace

QtMenuMirror::QtMenuMirror(Menu& root, QtImageIcons& icons)
    : root_(root), icons_(icons), style_(std::make_unique<QtMenuMirrorStyle>()) {
  mirrorMenu(root_);
  QMenu* qmenu = rootMenu();
  connect(qmenu, &QMenu::aboutToShow, this, &QtMenuMirror::willOpen);
  connect(qmenu, &QMenu::aboutToHide, this, &QtMenuMirror::didClose);
  root_.addObserver(this);
}

QtMenuMirror::~QtMenuMirror() {
  // Actions go before the menus they sit in and point to.
  for (auto& [item, mirrored] : items_) {
    mirrored.action->setMenu(nullptr);
    delete mirrored.action;
  }
  items_.clear();
  menus_.clear();
  style_.reset();
}

QMenu* QtMenuMirror::rootMenu() const { return menus_.at(&root_).qmenu.get(); }

void QtMenuMirror::setResponder(ActionResponder* responder) {
  responder_ = responder;
  refreshAll();
}

void QtMenuMirror::detach() {
  if (observing_) root_.removeObserver(this);
  observing_ = false;
}

void QtMenuMirror::mirrorMenu(const Menu& menu) {
  auto& mirrored = menus_[&menu];
  mirrored.qmenu = std::make_unique<QMenu>();
  mirrored.qmenu->setStyle(style_.get());
  syncMenu(menu);
}

void QtMenuMirror::menuItemsChanged(const Menu& menu) {
  if (menus_.count(&menu) != 0) syncMenu(menu);
}

void QtMenuMirror::menuItemChanged(const MenuItem& item) {
  auto found = items_.find(&item);
  if (found != items_.end()) updateAction(item, found->second.action);
}

void QtMenuMirror::syncMenu(const Menu& menu) {
  auto& mirrored = menus_.at(&menu);
  std::vector<const MenuItem*> now;
  now.reserve(static_cast<size_t>(menu.numberOfItems()));
  for (int i = 0; i < menu.numberOfItems(); ++i) now.push_back(menu.itemAtIndex(i));

  // Menus grow one item at a time while they are built: append when the old
  // items still lead the list, start over otherwise. Removed items may be gone
  // already, so their addresses are only used as keys.
  bool prefix =
      mirrored.items.size() <= now.size() && std::equal(mirrored.items.begin(), mirrored.items.end(), now.begin());
  size_t keep = prefix ? mirrored.items.size() : 0;
  if (!prefix) {
    std::vector<const MenuItem*> old = std::move(mirrored.items);
    for (const MenuItem* item : old) forgetItem(item);
  }
  mirrored.items = now;
  QMenu* qmenu = mirrored.qmenu.get();
  for (size_t i = 0; i < now.size(); ++i) {
    if (i >= keep)
      addItem(*now[i], qmenu);
    else
      syncSubmenu(*now[i]);
  }
}

void QtMenuMirror::addItem(const MenuItem& item, QMenu* qmenu) {
  auto* action = new QAction(qmenu);
  items_[&item] = MirroredItem{action, nullptr};
  connect(action, &QAction::triggered, this, [this, key = &item] { deliver(key); });
  updateAction(item, action);
  syncSubmenu(item);
  qmenu->addAction(action);
}

void QtMenuMirror::syncSubmenu(const MenuItem& item) {
  auto& mirrored = items_.at(&item);
  const Menu* submenu = item.submenu();
  if (mirrored.submenu == submenu) return;
  if (mirrored.submenu != nullptr) {
    mirrored.action->setMenu(nullptr);
    forgetMenu(mirrored.submenu);
  }
  mirrored.submenu = submenu;
  if (submenu != nullptr) {
    mirrorMenu(*submenu);
    mirrored.action->setMenu(menus_.at(submenu).qmenu.get());
  }
  // Having a submenu enables an item.
  updateAction(item, mirrored.action);
}

void QtMenuMirror::forgetItem(const MenuItem* item) {
  auto found = items_.find(item);
  if (found == items_.end()) return;
  MirroredItem mirrored = found->second;
  items_.erase(found);
  mirrored.action->setMenu(nullptr);
  delete mirrored.action;
  if (mirrored.submenu != nullptr) forgetMenu(mirrored.submenu);
}

void QtMenuMirror::forgetMenu(const Menu* menu) {
  auto found = menus_.find(menu);
  if (found == menus_.end()) return;
  std::vector<const MenuItem*> items = std::move(found->second.items);
  for (const MenuItem* item : items) forgetItem(item);
  menus_.erase(menu);
}

QString QtMenuMirror::actionText(const std::string& title) {
  // The exported label uses "_" for mnemonics, "__" for a literal one, and Qt
  // turns the first "&" of the text into "_": double the underscores, and
  // double that first "&" so it comes out as a literal "&".
  QString text = QString::fromStdString(title);
  text.replace(QLatin1Char('_'), QStringLiteral("__"));
  qsizetype ampersand = text.indexOf(QLatin1Char('&'));
  if (ampersand >= 0 && ampersand < text.size() - 1) text.insert(ampersand, QLatin1Char('&'));
  return text;
}

QKeySequence QtMenuMirror::keySequenceFor(const MenuItem& item) {
  QString key = QString::fromStdString(item.keyEquivalent());
  if (key.size() != 1) return {};
  QChar c = key.at(0);
  uint32_t mask = item.keyEquivalentModifierMask();
  Qt::KeyboardModifiers modifiers;
  // An upper-case key equivalent means the key with Shift.
  if (c.isLetter() && c.isUpper()) modifiers |= Qt::ShiftModifier;
  Qt::Key code{};
  QChar upper = c.toUpper();
  if (upper >= QLatin1Char('A') && upper <= QLatin1Char('Z')) {
    code = static_cast<Qt::Key>(Qt::Key_A + (upper.unicode() - 'A'));
  } else {
    QKeySequence parsed{QString(c)};
    if (parsed.isEmpty()) return {};
    code = parsed[0].key();
  }
  bool command = (mask & kCommandKeyMask) != 0;
  bool control = (mask & kControlKeyMask) != 0;
  if (command || control) modifiers |= Qt::ControlModifier;
  if (command && control) modifiers |= Qt::MetaModifier;
  if ((mask & kAlternateKeyMask) != 0) modifiers |= Qt::AltModifier;
  if ((mask & kShiftKeyMask) != 0) modifiers |= Qt::ShiftModifier;
  return QKeySequence(QKeyCombination(modifiers, code));
}

void QtMenuMirror::updateAction(const MenuItem& item, QAction* action) {
  if (item.isSeparatorItem()) {
    action->setSeparator(true);
    action->setVisible(!item.isHidden());
    return;
  }
  action->setText(actionText(item.title()));
  action->setEnabled(responder_ != nullptr ? item.isEnabled(*responder_) : item.submenu() != nullptr);
  // A check-mark item stays checkable while off: the panel then gets
  // toggle-state 0 with the toggle type, where a dropped type leaves some
  // panels drawing the last mark they saw.
  bool on = item.state() != kOffState;
  action->setCheckable(on || item.isCheckable());
  action->setChecked(on);
  const Image* offImage = item.state() == kOffState ? item.offStateImage() : nullptr;
  action->setIcon(icons_.badgedIcon(item.image(), offImage));
  action->setShortcut(keySequenceFor(item));
  action->setVisible(!item.isHidden());
}

void QtMenuMirror::refreshAll() {
  for (auto& [item, mirrored] : items_) updateAction(*item, mirrored.action);
}

bool QtMenuMirror::isShownWithParents(const MenuItem& item) const {
  if (item.isHidden()) return false;
  const Menu* menu = item.menu();
  while (menu != nullptr) {
    if (menu == &root_) return true;
    const MenuItem* parent = menu->supermenuItem();
    if (parent == nullptr || parent->isHidden()) return false;
    menu = parent->menu();
  }
  return false;
}

void QtMenuMirror::deliver(const MenuItem* key) {
  auto found = items_.find(key);
  if (found == items_.end()) return;
  const MenuItem& item = *key;
  bool allowed = delivering_ && responder_ != nullptr && !item.action().empty() && isShownWithParents(item) &&
                 item.isEnabled(*responder_);
  std::string action = item.action();
  if (allowed) responder_->performAction(action);
  // A checkable action flips its own check mark when chosen; the model's state
  // is the one to show. The item may have gone during the action.
  found = items_.find(key);
  if (found != items_.end()) updateAction(*key, found->second.action);
}

void QtMenuMirror::willOpen() {
  if (!delivering_) return;
  if (MenuDelegate* delegate = root_.delegate()) delegate->menuWillOpen(root_);
}

void QtMenuMirror::didClose() {
  if (!delivering_) return;
  if (MenuDelegate* delegate = root_.delegate()) delegate->menuDidClose(root_);
}

}  // namespace hushgate

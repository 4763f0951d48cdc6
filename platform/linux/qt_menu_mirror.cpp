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
  foldedInto_.clear();
  folds_.clear();
  separatorsLeftOut_.clear();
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
  if (menus_.count(&menu) != 0) {
    syncMenu(menu);
    if (const MenuItem* parent = menu.supermenuItem(); parent != nullptr && isFlattened(*parent))
      placeFlattened(*parent);
    return;
  }
  // The choices of a toggle are not mirrored, but they decide it.
  if (const MenuItem* toggle = menu.supermenuItem(); toggle != nullptr && items_.count(toggle) != 0)
    syncSubmenu(*toggle);
}

void QtMenuMirror::menuItemChanged(const MenuItem& item) {
  auto found = items_.find(&item);
  if (found == items_.end()) {
    const MenuItem* toggle = item.menu() != nullptr ? item.menu()->supermenuItem() : nullptr;
    if (toggle != nullptr && isToggle(*toggle))
      if (auto parent = items_.find(toggle); parent != items_.end()) updateAction(*toggle, parent->second.action);
    return;
  }
  if (short_ && item.menu() == &root_ &&
      (item.shortMenuRole() == ShortMenuRole::Folded) != (folds_.count(&item) != 0)) {
    refold();
    return;
  }
  updateAction(item, found->second.action);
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
  const bool folding = short_ && &menu == &root_;
  const MenuItem* heading = nullptr;
  for (size_t i = 0; i < now.size(); ++i) {
    const MenuItem& item = *now[i];
    const bool foldsHere = folding && item.shortMenuRole() == ShortMenuRole::Folded && !item.isSeparatorItem();
    if (item.isSeparatorItem()) heading = nullptr;
    if (i >= keep) {
      QMenu* into = heading != nullptr ? folds_.at(heading).get() : qmenu;
      if (heading != nullptr) foldedInto_[&item] = heading;
      if (foldsHere) {
        auto fold = std::make_unique<QMenu>();
        fold->setStyle(style_.get());
        folds_[&item] = std::move(fold);
      }
      // Rows shown in a fold belong to the root menu, which outlives every fold.
      addItem(item, into, qmenu);
      if (heading != nullptr) updateAction(*heading, items_.at(heading).action);
    } else {
      syncSubmenu(item);
    }
    if (foldsHere) heading = &item;
  }
  if (folding) leaveOutSeparatorsBetweenFolds();
}

void QtMenuMirror::leaveOutSeparatorsBetweenFolds() {
  const std::vector<const MenuItem*>& items = menus_.at(&root_).items;
  std::unordered_set<const MenuItem*> leftOut;
  const MenuItem* before = nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem* item = items[i];
    if (foldedInto_.count(item) != 0) continue;
    if (item->isSeparatorItem() && before != nullptr && folds_.count(before) != 0 && i + 1 < items.size() &&
        folds_.count(items[i + 1]) != 0)
      leftOut.insert(item);
    before = item;
  }
  std::swap(leftOut, separatorsLeftOut_);
  for (const MenuItem* item : items) {
    if ((leftOut.count(item) != 0) != (separatorsLeftOut_.count(item) != 0))
      updateAction(*item, items_.at(item).action);
  }
}

bool QtMenuMirror::isToggle(const MenuItem& item) const {
  return short_ && item.shortMenuRole() == ShortMenuRole::Toggle && item.submenu() != nullptr &&
         item.submenu()->numberOfItems() == 2;
}

const MenuItem* QtMenuMirror::toggleChoice(const MenuItem& item) const {
  if (!isToggle(item)) return nullptr;
  const MenuItem* first = item.submenu()->itemAtIndex(0);
  const MenuItem* second = item.submenu()->itemAtIndex(1);
  if ((first->state() == kOffState) == (second->state() == kOffState)) return nullptr;
  return first->state() == kOffState ? first : second;
}

bool QtMenuMirror::leftOut(const MenuItem& item) const {
  if (!short_ || item.menu() != &root_) return false;
  return item.shortMenuRole() == ShortMenuRole::Omitted || separatorsLeftOut_.count(&item) != 0;
}

void QtMenuMirror::addItem(const MenuItem& item, QMenu* qmenu, QObject* owner) {
  auto* action = new QAction(owner);
  items_[&item] = MirroredItem{action, nullptr};
  connect(action, &QAction::triggered, this, [this, key = &item] { deliver(key); });
  if (auto fold = folds_.find(&item); fold != folds_.end()) action->setMenu(fold->second.get());
  updateAction(item, action);
  syncSubmenu(item);
  qmenu->addAction(action);
  if (isFlattened(item)) placeFlattened(item);
}

bool QtMenuMirror::isFlattened(const MenuItem& item) const {
  return short_ && foldedInto_.count(&item) != 0 && item.submenu() != nullptr && !isToggle(item);
}

void QtMenuMirror::placeFlattened(const MenuItem& item) {
  auto mirrored = items_.find(&item);
  auto heading = foldedInto_.find(&item);
  if (mirrored == items_.end() || heading == foldedInto_.end() || mirrored->second.submenu == nullptr) return;
  auto fold = folds_.find(heading->second);
  auto submenu = menus_.find(mirrored->second.submenu);
  if (fold == folds_.end() || submenu == menus_.end()) return;
  const QList<QAction*> rows = submenu->second.qmenu->actions();
  for (QAction* row : rows) fold->second->removeAction(row);
  const QList<QAction*> inFold = fold->second->actions();
  const qsizetype at = inFold.indexOf(mirrored->second.action);
  if (at < 0) return;
  fold->second->insertActions(at + 1 < inFold.size() ? inFold.at(at + 1) : nullptr, rows);
}

void QtMenuMirror::setShortMenu(bool shortMenu) {
  if (shortMenu == short_) return;
  short_ = shortMenu;
  refold();
}

void QtMenuMirror::setMarksDisabledItemsOnlyWhenOn(bool onlyWhenOn) {
  if (onlyWhenOn == marksDisabledOnlyWhenOn_) return;
  marksDisabledOnlyWhenOn_ = onlyWhenOn;
  refreshAll();
}

void QtMenuMirror::refold() {
  auto& mirrored = menus_.at(&root_);
  std::vector<const MenuItem*> old = std::move(mirrored.items);
  mirrored.items.clear();
  for (const MenuItem* item : old) forgetItem(item);
  separatorsLeftOut_.clear();
  syncMenu(root_);
}

void QtMenuMirror::syncSubmenu(const MenuItem& item) {
  auto& mirrored = items_.at(&item);
  const Menu* submenu = isToggle(item) ? nullptr : item.submenu();
  if (mirrored.submenu == submenu) {
    if (isToggle(item)) updateAction(item, mirrored.action);
    return;
  }
  if (mirrored.submenu != nullptr) {
    mirrored.action->setMenu(nullptr);
    forgetMenu(mirrored.submenu);
  }
  mirrored.submenu = submenu;
  if (submenu != nullptr) {
    mirrorMenu(*submenu);
    if (isFlattened(item))
      placeFlattened(item);
    else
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
  foldedInto_.erase(item);
  folds_.erase(item);
  separatorsLeftOut_.erase(item);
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
    action->setVisible(!item.isHidden() && !leftOut(item));
    return;
  }
  action->setText(actionText(item.title()));
  bool enabled = responder_ != nullptr ? item.isEnabled(*responder_) : item.submenu() != nullptr;
  if (isToggle(item)) {
    const MenuItem* choice = toggleChoice(item);
    enabled = choice != nullptr && responder_ != nullptr && !choice->isHidden() && choice->isEnabled(*responder_);
  }
  if (isFlattened(item)) enabled = false;
  action->setEnabled(enabled);
  // A check-mark item stays checkable while off: the panel then gets
  // toggle-state 0 with the toggle type, where a dropped type leaves some
  // panels drawing the last mark they saw.
  bool on = item.state() != kOffState;
  action->setCheckable(on || (item.isCheckable() && (enabled || !marksDisabledOnlyWhenOn_)));
  action->setChecked(on);
  const Image* offImage = item.state() == kOffState ? item.offStateImage() : nullptr;
  action->setIcon(icons_.badgedIcon(item.image(), offImage));
  action->setShortcut(keySequenceFor(item));
  action->setVisible(!item.isHidden() && !leftOut(item));
  if (auto fold = folds_.find(&item); fold != folds_.end()) {
    const QList<QAction*> rows = fold->second->actions();
    action->setEnabled(std::any_of(rows.begin(), rows.end(), [](const QAction* row) { return row->isVisible(); }));
  }
  if (auto heading = foldedInto_.find(&item); heading != foldedInto_.end()) {
    if (auto found = items_.find(heading->second); found != items_.end())
      updateAction(*heading->second, found->second.action);
  }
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
  const MenuItem& chosen = *key;
  // A toggle chooses the one of its two choices that is off.
  const MenuItem* choice = isToggle(chosen) ? toggleChoice(chosen) : key;
  if (choice == nullptr) choice = key;
  const MenuItem& item = *choice;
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

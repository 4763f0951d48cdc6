#include "platform/linux/qt_menu_mirror_style.h"

#include <QFontMetrics>
#include <QStyleOptionMenuItem>
#include <algorithm>

namespace hushgate {

namespace {

// A menu item's text carries its key after a tab, in Qt's native spelling.
QStyleOptionMenuItem withDesktopKeyText(const QStyleOptionMenuItem& option) {
  QStyleOptionMenuItem rewritten = option;
  qsizetype tab = option.text.indexOf(QLatin1Char('\t'));
  if (tab < 0) return rewritten;
  QKeySequence sequence = QKeySequence::fromString(option.text.mid(tab + 1), QKeySequence::NativeText);
  if (sequence.isEmpty()) return rewritten;
  QString keys = QtMenuMirrorStyle::desktopKeyText(sequence);
  // The menu reserved room for Qt's spelling; make room for this one.
  QFontMetrics metrics(option.font);
  int wider = metrics.horizontalAdvance(keys) - metrics.horizontalAdvance(option.text.mid(tab + 1));
  rewritten.reservedShortcutWidth += std::max(0, wider);
  rewritten.text = option.text.left(tab + 1) + keys;
  return rewritten;
}

}  // namespace

QtMenuMirrorStyle::QtMenuMirrorStyle(QStyle* base) : QProxyStyle(base) {}

QString QtMenuMirrorStyle::desktopKeyText(const QKeySequence& sequence) {
  QStringList chords;
  for (int i = 0; i < sequence.count(); ++i) {
    QKeyCombination combination = sequence[i];
    Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QStringList parts;
    if (modifiers & Qt::ControlModifier) parts << QStringLiteral("Ctrl");
    if (modifiers & Qt::AltModifier) parts << QStringLiteral("Alt");
    if (modifiers & Qt::ShiftModifier) parts << QStringLiteral("Shift");
    if (modifiers & Qt::MetaModifier) parts << QStringLiteral("Super");
    parts << QKeySequence(combination.key()).toString(QKeySequence::NativeText);
    chords << parts.join(QLatin1Char('+'));
  }
  return chords.join(QStringLiteral(", "));
}

void QtMenuMirrorStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
  if (element == CE_MenuItem) {
    if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
      QStyleOptionMenuItem rewritten = withDesktopKeyText(*item);
      QProxyStyle::drawControl(element, &rewritten, painter, widget);
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

QSize QtMenuMirrorStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                          const QWidget* widget) const {
  if (type == CT_MenuItem) {
    if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
      QStyleOptionMenuItem rewritten = withDesktopKeyText(*item);
      return QProxyStyle::sizeFromContents(type, &rewritten, size, widget);
    }
  }
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

}  // namespace hushgate

#pragma once

#include <QKeySequence>
#include <QProxyStyle>
#include <QString>

namespace hushgate {

// The style of the menus the program pops up itself (a panel that asks it to,
// an XEmbed tray): the desktop's own style, with key equivalents written as
// the panels write the exported ones ("Ctrl+Super+L"), not as Qt spells them
// ("Meta+Ctrl+L").
class QtMenuMirrorStyle : public QProxyStyle {
 public:
  // On `base` when given (taking it over), else on the desktop's style.
  explicit QtMenuMirrorStyle(QStyle* base = nullptr);

  // "Ctrl+Alt+Shift+Super+Key", the modifiers in that order.
  static QString desktopKeyText(const QKeySequence& sequence);

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
};

}  // namespace hushgate

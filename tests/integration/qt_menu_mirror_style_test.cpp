// The menus the program pops up itself write key equivalents as the panels
// write the exported ones: what reaches the style's drawing of each item.
#include "platform/linux/qt_menu_mirror_style.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <memory>

#include "platform/linux/qt_menu_mirror.h"
#include "platform/menu.h"

namespace hushgate {
namespace {

// Checks the key text that menus show, first as strings and then as drawn. Model items become key
// sequences through keySequenceFor, and desktopKeyText must spell them as the table expects. The
// second test renders a real menu through QtMenuMirrorStyle laid over a recording style, so the
// list it fills holds the text as it stands after the upper style has handled it. Both run under
// one QApplication, which widgets need.
std::unique_ptr<QApplication> gApp;

class WidgetApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static because QApplication keeps a reference to argc and the argv pointers for its whole
    // life.
    static int argc = 1;
    static char name[] = "qt_menu_mirror_style_test";
    static char* argv[] = {name, nullptr};
    gApp = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { gApp.reset(); }
};

// Registered during static initialisation, before the tests run; gtest takes ownership of the
// environment.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new WidgetApplication);

// Fusion, noting the text of every menu item it draws.
class RecordingStyle : public QProxyStyle {
 public:
  explicit RecordingStyle(QStringList& drawn) : QProxyStyle(QStyleFactory::create("Fusion")), drawn_(drawn) {}
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    // The cast yields null for an option of another type, so such a call is drawn but not
    // recorded.
    if (element == CE_MenuItem)
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) drawn_ << item->text;
    QProxyStyle::drawControl(element, option, painter, widget);
  }

 private:
  QStringList& drawn_;
};

QKeySequence keysOf(const std::string& key, uint32_t mask) {
  MenuItem item("x", "action", key);
  item.setKeyEquivalentModifierMask(mask);
  return QtMenuMirror::keySequenceFor(item);
}

TEST(QtMenuMirrorStyle, WritesTheModelsKeysAsThePanelsDo) {
  struct Case {
    std::string key;
    uint32_t mask;
    const char* written;
  };
  // Command is written Ctrl and Control is written Super; a capital letter adds Shift, so "L" with
  // Command gives Ctrl+Shift+L.
  const Case cases[] = {
      {"l", kControlKeyMask | kCommandKeyMask, "Ctrl+Super+L"},
      {"u", kControlKeyMask | kCommandKeyMask, "Ctrl+Super+U"},
      {"q", kCommandKeyMask, "Ctrl+Q"},
      {"L", kCommandKeyMask, "Ctrl+Shift+L"},
      {" ", kControlKeyMask | kCommandKeyMask, "Ctrl+Super+Space"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QtMenuMirrorStyle::desktopKeyText(keysOf(c.key, c.mask)).toStdString(), c.written) << c.key;
}

TEST(QtMenuMirrorStyle, AMenuDrawsItsItemsWithTheDesktopsSpelling) {
  // Declared before the style and the menu, so it outlives the recorder's reference to it;
  // setStyle likewise leaves ownership of the style here.
  QStringList drawn;
  QtMenuMirrorStyle style(new RecordingStyle(drawn));
  QMenu menu;
  menu.setStyle(&style);
  QAction* lock = menu.addAction(QStringLiteral("Lock All"));
  lock->setShortcut(keysOf("l", kControlKeyMask | kCommandKeyMask));
  QAction* quit = menu.addAction(QStringLiteral("Quit"));
  quit->setShortcut(keysOf("q", kCommandKeyMask));
  menu.addAction(QStringLiteral("About"));
  menu.ensurePolished();
  QPixmap canvas(menu.sizeHint());
  // Painting into a pixmap runs the drawing code without popping the menu up.
  menu.render(&canvas);
  // Qt puts a tab between an item's title and its shortcut; "About" has no shortcut and so no tab.
  EXPECT_TRUE(drawn.contains(QStringLiteral("Lock All\tCtrl+Super+L"))) << drawn.join(" | ").toStdString();
  EXPECT_TRUE(drawn.contains(QStringLiteral("Quit\tCtrl+Q"))) << drawn.join(" | ").toStdString();
  EXPECT_TRUE(drawn.contains(QStringLiteral("About"))) << drawn.join(" | ").toStdString();
}

}  // namespace
}  // namespace hushgate

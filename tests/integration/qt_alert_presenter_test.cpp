// The alert on a real X server: runModal returns with the box up, what the
// About box shows, looked at while it is up, and that a key typed by xdotool
// dismisses it and frees it.
#include "platform/linux/qt_alert_presenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>

namespace hushgate {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "qt_alert_presenter_test";
  static char* argv[] = {name, nullptr};
  static auto* instance = new QApplication(argc, argv);
  return *instance;
}

const std::string kTitle = "Halv - Hushgate V2.0";
// Text is data: markup and format directives must come out as typed.
const std::string kBody = "Hushgate keeps your microphones locked.\n<b>not bold</b> %@ %s %n\n\nLast line";

struct Observed {
  bool upOnReturn = false;  // runModal returned with the box on screen
  bool shown = false;
  bool timedOut = false;
  bool freed = false;  // the box was deleted once it closed
};

// Runs the alert and, once it has the keyboard, calls `look` on it and then
// types `key`; waits until the box is gone.
Observed runAndType(const Alert& alert, const QString& key, const std::function<void(QDialog&)>& look) {
  QtAlertPresenter presenter;
  Observed observed;
  presenter.runModal(alert);
  QPointer<QDialog> box = presenter.shownAlert();
  observed.upOnReturn = box && box->isVisible();
  if (!box) return observed;

  QEventLoop loop;
  QProcess xdotool;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!box) {
      observed.freed = true;
      loop.quit();
      return;
    }
    if (!box->isActiveWindow() || observed.shown) return;
    observed.shown = true;
    look(*box);
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
  });
  // Only keeps a broken run from hanging; it is not a measure of speed.
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [&] {
    observed.timedOut = true;
    if (box) box->close();
    loop.quit();
  });
  poll.start();
  limit.start(30000);
  loop.exec();
  if (observed.shown) {
    xdotool.waitForFinished();
    EXPECT_EQ(xdotool.exitCode(), 0) << "xdotool";
  }
  return observed;
}

Alert aboutAlert(double fontSize) { return Alert{kTitle, "", TextView{0, 0, 800, 15, kBody, fontSize, false, false}}; }

class QtAlertPresenterTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/test-session.sh";
    app();
  }
};

TEST_F(QtAlertPresenterTest, SystemFontSizeIsTheApplicationFontInPoints) {
  QtAlertPresenter presenter;
  EXPECT_GT(presenter.systemFontSize(), 0);
  EXPECT_DOUBLE_EQ(presenter.systemFontSize(), QApplication::font().pointSizeF());
}

TEST_F(QtAlertPresenterTest, AboutBoxShowsTitleAndBodyBelowIt) {
  const double bodySize = 1.5 * QtAlertPresenter().systemFontSize();
  bool looked = false;
  Observed observed = runAndType(aboutAlert(bodySize), "Return", [&](QDialog& dialog) {
    looked = true;
    auto* title = dialog.findChild<QLabel*>("messageText");
    auto* body = dialog.findChild<QTextEdit*>("accessoryView");
    ASSERT_TRUE(title && body);
    EXPECT_EQ(title->text().toStdString(), kTitle);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.findChild<QLabel*>("informativeText"), nullptr) << "no line for an empty informative text";

    EXPECT_EQ(body->toPlainText().toStdString(), kBody);
    EXPECT_DOUBLE_EQ(body->font().pointSizeF(), bodySize);
    EXPECT_DOUBLE_EQ(body->document()->defaultFont().pointSizeF(), bodySize);
    EXPECT_TRUE(body->isReadOnly());
    EXPECT_EQ(body->width(), 800);
    EXPECT_GT(body->y(), title->y()) << "the body stands below the title";
    EXPECT_EQ(body->verticalScrollBar()->maximum(), 0) << "the whole text shows without scrolling";

    // No frame and no background: the text view's empty corner is drawn in the
    // dialog's own colour.
    const QImage shot = dialog.grab().toImage();
    const QPoint corner = body->geometry().bottomRight() - QPoint(2, 2);
    EXPECT_EQ(shot.pixelColor(corner), shot.pixelColor(2, 2)) << "background or frame drawn";

    const auto buttons = dialog.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_TRUE(buttons.front()->isDefault());

    // The application's icon, at the sizes a window manager asks for.
    const QIcon icon = dialog.windowIcon();
    EXPECT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(48, 48)));
  });
  EXPECT_TRUE(looked);
  EXPECT_TRUE(observed.upOnReturn) << "runModal waited for the box to close";
  EXPECT_FALSE(observed.timedOut) << "the alert did not close on Return";
  EXPECT_TRUE(observed.freed) << "the closed box was kept";
}

TEST_F(QtAlertPresenterTest, TheSameAlertAgainWhileUpRaisesTheOneBox) {
  QtAlertPresenter presenter;
  presenter.runModal(aboutAlert(20));
  QPointer<QDialog> first = presenter.shownAlert();
  ASSERT_TRUE(first);
  presenter.runModal(aboutAlert(20));
  EXPECT_EQ(presenter.shownAlert(), first.data());
  int boxes = 0;
  for (QWidget* window : QApplication::topLevelWidgets())
    boxes += window->objectName() == "alert" && window->isVisible();
  EXPECT_EQ(boxes, 1);

  // Another alert is a box of its own.
  presenter.runModal(Alert{"Other", "", std::nullopt});
  QPointer<QDialog> second = presenter.shownAlert();
  EXPECT_NE(second.data(), first.data());
  first->close();
  second->close();
  while (first || second) QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Every key a user would press to get rid of the box ends runModal.
TEST_P(QtAlertPresenterTest, AKeyPressDismissesTheAlert) {
  Observed observed = runAndType(aboutAlert(20), GetParam(), [](QDialog&) {});
  EXPECT_TRUE(observed.shown);
  EXPECT_FALSE(observed.timedOut);
  EXPECT_TRUE(observed.freed);
}

INSTANTIATE_TEST_SUITE_P(Keys, QtAlertPresenterTest, ::testing::Values("Return", "KP_Enter", "Escape", "space"));

TEST_F(QtAlertPresenterTest, InformativeTextAppearsWhenGiven) {
  Alert alert{"Title", "Some detail", std::nullopt};
  Observed observed = runAndType(alert, "Return", [](QDialog& dialog) {
    auto* informative = dialog.findChild<QLabel*>("informativeText");
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->text(), QStringLiteral("Some detail"));
    EXPECT_FALSE(informative->font().bold());
    EXPECT_EQ(dialog.findChild<QTextEdit*>("accessoryView"), nullptr);
  });
  EXPECT_TRUE(observed.shown);
  EXPECT_FALSE(observed.timedOut);
}

}  // namespace
}  // namespace hushgate

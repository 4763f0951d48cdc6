#include "platform/linux/qt_alert_presenter.h"

#include <malloc.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPixmapCache>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/linux/qt_image_icons.h"

namespace hushgate {
namespace {

QLabel* plainLabel(const std::string& text, const QString& objectName) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);  // texts carry device names and the like, never markup
  label->setWordWrap(true);
  return label;
}

QTextEdit* textView(const TextView& view) {
  auto* edit = new QTextEdit;
  edit->setObjectName(QStringLiteral("accessoryView"));
  edit->setAcceptRichText(false);
  QFont font = edit->font();
  if (view.fontSize > 0) font.setPointSizeF(view.fontSize);
  edit->setFont(font);
  edit->document()->setDefaultFont(font);
  edit->setPlainText(QString::fromStdString(view.text));
  edit->setReadOnly(!view.editable);
  if (!view.editable) {
    // Keeps the keyboard on the button, so Return and Escape close the alert.
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  if (!view.drawsBackground) {
    edit->setFrameShape(QFrame::NoFrame);
    edit->viewport()->setAutoFillBackground(false);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(palette);
  }

  // The frame gives the width; the view grows to show the whole text, up to most
  // of the screen, and scrolls beyond that.
  const int width = view.width > 0 ? static_cast<int>(std::lround(view.width)) : 800;
  const int frame = 2 * edit->frameWidth();
  edit->document()->setTextWidth(width - frame);
  int height = static_cast<int>(std::ceil(edit->document()->size().height())) + frame;
  height = std::max(height, static_cast<int>(std::lround(view.height)));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    height = std::min(height, screen->availableGeometry().height() * 2 / 3);
  }
  edit->setFixedSize(width, height);
  return edit;
}

}  // namespace

double QtAlertPresenter::systemFontSize() const {
  const QFont font = QApplication::font();
  if (font.pointSizeF() > 0) return font.pointSizeF();
  // A font given in pixels: convert at the screen's resolution.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  return font.pixelSize() * 72.0 / dpi;
}

void QtAlertPresenter::runModal(const Alert& alert) {
  // The same box asked for again while it is up (About chosen twice) comes to
  // the front instead of standing twice on the screen.
  if (shown_ && shown_->windowTitle() == QString::fromStdString(alert.messageText)) {
    shown_->raise();
    shown_->activateWindow();
    return;
  }

  auto* dialog = new QDialog;
  dialog->setObjectName(QStringLiteral("alert"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QString::fromStdString(alert.messageText));
  // One icon for every box: each new icon would leave its own scaled copies in
  // the pixmap cache.
  if (windowIcon_.isNull()) windowIcon_ = applicationIcon();
  dialog->setWindowIcon(windowIcon_);
  auto* layout = new QVBoxLayout(dialog);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  QLabel* message = plainLabel(alert.messageText, QStringLiteral("messageText"));
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  layout->addWidget(message);
  if (!alert.informativeText.empty()) layout->addWidget(plainLabel(alert.informativeText, "informativeText"));
  if (alert.accessoryView) layout->addWidget(textView(*alert.accessoryView));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setDefault(true);
  ok->setFocus();
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  layout->addWidget(buttons);

  // Once the box is deleted, drop the pictures drawn for it and hand the freed
  // heap back, so the program is as small as before the box.
  QObject::connect(dialog, &QObject::destroyed, [] {
    QTimer::singleShot(0, [] {
      QPixmapCache::clear();
      malloc_trim(0);
    });
  });
  shown_ = dialog;
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

}  // namespace hushgate

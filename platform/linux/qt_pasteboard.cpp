#include "platform/linux/qt_pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>

namespace hushgate {

void QtPasteboard::declareTypes(const std::vector<std::string>& types) {
  declared_ = types;
  if (qGuiApp == nullptr) return;
  // Owning the clipboard with nothing on it empties it without a word to the
  // program that held it before; QClipboard::clear() first asks that program
  // what it holds, and waits for an answer that may be slow to come.
  QGuiApplication::clipboard()->setMimeData(new QMimeData, QClipboard::Clipboard);
}

bool QtPasteboard::setString(const std::string& text, const std::string& type) {
  if (qGuiApp == nullptr || type != kStringPboardType) return false;
  if (std::find(declared_.begin(), declared_.end(), type) == declared_.end()) return false;
  QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
  return true;
}

}  // namespace hushgate

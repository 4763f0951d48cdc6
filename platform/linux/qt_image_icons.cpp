#include "platform/linux/qt_image_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QString>

namespace hushgate {

namespace {
constexpr int kIconSize = 64;
}

QIcon QtImageIcons::iconFor(const Image* image) {
  if (image == nullptr) return {};
  auto found = icons_.find(image);
  if (found != icons_.end()) return found->second;
  QIcon icon;
  if (!image->resourcePath().empty()) {
    QPixmap pixmap(QString::fromStdString(image->resourcePath()));
    if (!pixmap.isNull()) icon.addPixmap(pixmap);
  }
  return icons_.emplace(image, icon).first->second;
}

QIcon QtImageIcons::badgedIcon(const Image* image, const Image* badge) {
  if (badge == nullptr) return iconFor(image);
  if (image == nullptr) return iconFor(badge);
  auto key = std::make_pair(image, badge);
  auto found = badged_.find(key);
  if (found != badged_.end()) return found->second;
  QPixmap canvas(kIconSize, kIconSize);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(0, 0, kIconSize, kIconSize), iconFor(image).pixmap(kIconSize, kIconSize));
    const int half = kIconSize / 2;
    painter.drawPixmap(QRect(half, half, half, half), iconFor(badge).pixmap(kIconSize, kIconSize));
  }
  QIcon icon;
  icon.addPixmap(canvas);
  return badged_.emplace(key, icon).first->second;
}

}  // namespace hushgate

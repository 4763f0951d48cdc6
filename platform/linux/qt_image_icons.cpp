#include "platform/linux/qt_image_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <filesystem>

#include "platform/linux/icon_theme.h"
#include "platform/linux/resource_bundle.h"

namespace hushgate {

namespace {

constexpr int kIconSize = 64;

// Pictures under a theme name. QIcon::fromTheme would draw the named icon
// itself, and a symbolic one in the theme's plain grey: this keeps the
// program's own pixmaps, drawn to read on any panel, and only lends the name.
class NamedIconEngine : public QIconEngine {
 public:
  NamedIconEngine(QString name, QIcon pixmaps) : name_(std::move(name)), pixmaps_(std::move(pixmaps)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    pixmaps_.paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return pixmaps_.actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return pixmaps_.pixmap(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return pixmaps_.availableSizes(mode, state);
  }
  QString iconName() override { return name_; }
  bool isNull() override { return pixmaps_.isNull(); }
  QString key() const override { return QStringLiteral("hushgate-named"); }
  QIconEngine* clone() const override { return new NamedIconEngine(name_, pixmaps_); }

 private:
  QString name_;
  QIcon pixmaps_;
};

void addSizes(QIcon& icon, const std::string& resourceDirectory, const std::string& context, const std::string& name) {
  for (int size : kIconPixmapSizes) {
    const std::string file = resourceIconFile(resourceDirectory, context, name, size);
    if (!file.empty()) icon.addFile(QString::fromStdString(file), QSize(size, size));
  }
}

}  // namespace

QIcon QtImageIcons::iconFor(const Image* image) {
  if (image == nullptr) return {};
  auto found = icons_.find(image);
  if (found != icons_.end()) return found->second;
  QIcon icon;
  if (!image->resourcePath().empty()) {
    const std::string directory = std::filesystem::path(image->resourcePath()).parent_path().string();
    const std::string name = themeIconNameForImage(image->name());
    if (!name.empty()) addSizes(icon, directory, "status", name);
    QPixmap pixmap(QString::fromStdString(image->resourcePath()));
    if (!pixmap.isNull()) icon.addPixmap(pixmap);
  }
  return icons_.emplace(image, icon).first->second;
}

QIcon QtImageIcons::trayIconFor(const Image* image) {
  if (image == nullptr) return {};
  auto found = trayIcons_.find(image);
  if (found != trayIcons_.end()) return found->second;
  QIcon icon = iconFor(image);
  const std::string name = themeIconNameForImage(image->name());
  if (!icon.isNull() && !name.empty() && hicolorIconInstalled(name + "-symbolic", "status")) {
    icon = QIcon(new NamedIconEngine(QString::fromStdString(name + "-symbolic"), icon));
  }
  return trayIcons_.emplace(image, icon).first->second;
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

QIcon applicationIcon() {
  QIcon icon;
  addSizes(icon, ResourceBundle::defaultResourceDirectory(), "apps", kApplicationIconName);
  return icon;
}

}  // namespace hushgate

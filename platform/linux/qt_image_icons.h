#pragma once

#include <QIcon>
#include <map>
#include <utility>

#include "platform/image.h"

namespace hushgate {

// Icons for the program's images, read once per image. Images are compared by
// identity, so the image's address is its key.
class QtImageIcons {
 public:
  // The image's pictures at every size drawn (the status images come in
  // several), for menus and for panels that take pixmaps.
  QIcon iconFor(const Image* image);
  // `image` with `badge` drawn small in its lower right corner: a menu row has
  // room for one icon, and some rows carry an image and an off-state image.
  QIcon badgedIcon(const Image* image, const Image* badge);
  // The status icon as a panel gets it: named after the theme's symbolic icon
  // when that is installed, so the panel can draw it in its own colours, and
  // always with the pixmaps of iconFor for panels that do not look names up.
  QIcon trayIconFor(const Image* image);

 private:
  std::map<const Image*, QIcon> icons_;
  std::map<const Image*, QIcon> trayIcons_;
  std::map<std::pair<const Image*, const Image*>, QIcon> badged_;
};

// The application's icon at every size drawn, from the program's resources.
QIcon applicationIcon();

}  // namespace hushgate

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
  QIcon iconFor(const Image* image);
  // `image` with `badge` drawn small in its lower right corner: a menu row has
  // room for one icon, and some rows carry an image and an off-state image.
  QIcon badgedIcon(const Image* image, const Image* badge);

 private:
  std::map<const Image*, QIcon> icons_;
  std::map<std::pair<const Image*, const Image*>, QIcon> badged_;
};

}  // namespace hushgate

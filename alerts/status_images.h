#pragma once

#include "platform/image.h"

namespace hushgate {

// Loaded once at start-up and never replaced; compared by identity.
struct StatusImages {
  const Image* statusBlankImage = nullptr;
  const Image* statusLockImage = nullptr;
  const Image* statusAlertImage = nullptr;
  const Image* statusOpenImage = nullptr;
  const Image* iconInfoImage = nullptr;
};

}  // namespace hushgate

#include "platform/linux/key_press_source.h"

namespace hushgate {

bool isUsersKeyboard(const std::optional<KeyPressDevice>& device) {
  if (!device || !device->answered) return false;
  if (!device->xtest) return true;
  // The server sets it as one 8-bit boolean; only that, false, is a keyboard.
  const KeyPressDevice::Property& xtest = *device->xtest;
  return xtest.format == 8 && xtest.values.size() == 1 && xtest.values[0] == 0;
}

}  // namespace hushgate

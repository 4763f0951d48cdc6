#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace hushgate {

// What the X server says of the device a key press came from. The XInput 2
// raw event that precedes every core key press names that device; the device's
// "XTEST Device" property says whether it is the server's own device for
// clients that type keys (xdotool, on-screen keyboards, macro tools).
struct KeyPressDevice {
  // The device still exists and answered the property query.
  bool answered = false;
  // The "XTEST Device" property as read: its format (8, 16 or 32) and values;
  // absent when the device has no such property.
  struct Property {
    uint8_t format = 0;
    std::vector<uint32_t> values;
  };
  std::optional<Property> xtest;
};

// Whether a press counts as one of the user's own keyboard. Anything the
// server cannot vouch for (no raw event seen for the press, a device gone
// before it was asked, a property that is not a plain false) is not the
// user's keyboard: a microphone kept shut by mistake is the lesser fault.
bool isUsersKeyboard(const std::optional<KeyPressDevice>& device);

}  // namespace hushgate

#pragma once

// Standard C++ only: the program's control model and hushgatectl share it.
#include <cstdint>
#include <string>

namespace hushgate {

// One application recording from a device, as the audio service knows it; an
// empty text or a pid of 0 where the client did not say.
struct DeviceUser {
  std::string name;
  uint32_t pid = 0;
  std::string binary;
  // The name of the device derived from this one that the application records
  // from (a remapped source of a microphone); empty when it records from this one.
  std::string through = {};
  friend bool operator==(const DeviceUser&, const DeviceUser&) = default;
};

}  // namespace hushgate

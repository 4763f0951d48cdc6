#pragma once

#include <cstdint>
#include <optional>

#include "platform/linux/pulse/application_identity.h"

namespace hushgate::pulse {

// Reads /proc for a process that belongs to this program's user: a pid a client
// claims for itself must not make the program read, and show, what another
// user's process runs. Absent for pid 0, a process that is gone, or another
// user's.
std::optional<ProcessFacts> ownProcessFacts(uint32_t pid);

}  // namespace hushgate::pulse

#pragma once

#include <cstdint>
#include <string>

namespace hushgate {

// How a caller on the bus is named: by the executable the kernel says the
// process runs (/proc/PID/exe), which it cannot choose for itself as it can
// its process name (comm, set by prctl). A program in one of the system's
// binary folders is named by its file name ("firefox-esr"); one anywhere else
// by its whole path ("/tmp/x/gnome-shell"), so a copy cannot pass for the
// real one. Empty when the executable cannot be read (the process is gone,
// or belongs to another user): the pid alone is said then.
std::string callerExecutable(uint32_t pid);

// The name shown for an executable path, as above.
std::string executableShownName(const std::string& path);

}  // namespace hushgate

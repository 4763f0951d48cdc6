#pragma once

#include <string>
#include <vector>

namespace hushgate {

// The XDG base directories as the environment gives them now, read anew at each
// call (tests and the program change them at run time). Relative entries are
// invalid in these variables and are left out.

// $XDG_DATA_HOME, else ~/.local/share; empty when neither is absolute.
std::string xdgDataHome();
// $XDG_CONFIG_HOME, else ~/.config; empty when neither is absolute.
std::string xdgConfigHome();
// The absolute entries of a colon-separated list, `fallback` when it is unset or empty.
std::vector<std::string> xdgDirectoryList(const char* variable, const std::string& fallback);

}  // namespace hushgate

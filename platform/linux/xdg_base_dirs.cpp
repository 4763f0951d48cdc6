#include "platform/linux/xdg_base_dirs.h"

#include <cstdlib>

namespace hushgate {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool isAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string homeOr(const char* variable, const char* underHome) {
  std::string value = environment(variable);
  if (isAbsolute(value)) return value;
  const std::string home = environment("HOME");
  return isAbsolute(home) ? home + underHome : std::string{};
}

}  // namespace

std::string xdgDataHome() { return homeOr("XDG_DATA_HOME", "/.local/share"); }

std::string xdgConfigHome() { return homeOr("XDG_CONFIG_HOME", "/.config"); }

std::vector<std::string> xdgDirectoryList(const char* variable, const std::string& fallback) {
  std::string list = environment(variable);
  if (list.empty()) list = fallback;
  std::vector<std::string> directories;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    if (isAbsolute(entry)) directories.push_back(std::move(entry));
    start = end + 1;
  }
  return directories;
}

}  // namespace hushgate

#include "platform/linux/caller_executable.h"

#include <unistd.h>

#include <array>
#include <string_view>

namespace hushgate {
namespace {

// Where the system's package manager and administrator put programs.
constexpr std::array<std::string_view, 8> kSystemBinaryFolders = {
    "/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/", "/usr/games/", "/usr/local/bin/", "/usr/local/sbin/", "/usr/libexec/",
};

}  // namespace

std::string executableShownName(const std::string& path) {
  for (std::string_view folder : kSystemBinaryFolders) {
    // Directly in the folder: a name further down is a path of its own.
    if (path.size() > folder.size() && path.starts_with(folder) && path.find('/', folder.size()) == std::string::npos)
      return path.substr(folder.size());
  }
  return path;
}

std::string callerExecutable(uint32_t pid) {
  if (pid == 0) return {};
  std::array<char, 4096> target{};
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t length = readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return {};
  return executableShownName(std::string(target.data(), static_cast<size_t>(length)));
}

}  // namespace hushgate

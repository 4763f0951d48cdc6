#include "platform/linux/icon_theme.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "platform/linux/xdg_base_dirs.h"

namespace hushgate {

namespace {

namespace fs = std::filesystem;

bool isFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::string themeIconNameForImage(const std::string& imageName) {
  static const std::map<std::string, std::string> names = {
      {"Status blank", "hushgate-blank"}, {"Status lock", "hushgate-locked"}, {"Status alert", "hushgate-alert"},
      {"Status open", "hushgate-open"},   {"Icon info", "hushgate-info"},
  };
  auto found = names.find(imageName);
  return found != names.end() ? found->second : std::string{};
}

std::vector<std::string> iconThemeDirectories() {
  std::vector<std::string> directories;
  if (const std::string dataHome = xdgDataHome(); !dataHome.empty()) directories.push_back(dataHome + "/icons");
  for (const std::string& base : xdgDirectoryList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    directories.push_back(base + "/icons");
  return directories;
}

bool hicolorIconInstalled(const std::string& name, const std::string& context) {
  for (const std::string& directory : iconThemeDirectories()) {
    const fs::path theme = fs::path(directory) / "hicolor";
    std::error_code error;
    fs::directory_iterator sizes(theme, error);
    if (error) continue;
    for (const fs::directory_entry& size : sizes) {
      const fs::path folder = size.path() / context;
      if (isFile(folder / (name + ".svg")) || isFile(folder / (name + ".png"))) return true;
    }
  }
  return false;
}

std::string resourceIconFile(const std::string& resourceDirectory, const std::string& context, const std::string& name,
                             int size) {
  const std::string dimension = std::to_string(size) + "x" + std::to_string(size);
  const fs::path path = fs::path(resourceDirectory) / "icons" / "hicolor" / dimension / context / (name + ".png");
  return isFile(path) ? path.string() : std::string{};
}

std::string notificationIcon(const std::string& resourceDirectory) {
  if (hicolorIconInstalled(kApplicationIconName, "apps")) return kApplicationIconName;
  return resourceIconFile(resourceDirectory, "apps", kApplicationIconName, 64);
}

}  // namespace hushgate

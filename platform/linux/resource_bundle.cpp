#include "platform/linux/resource_bundle.h"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace hushgate {

namespace {

bool isDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

bool isRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Resource names are plain file names: nothing that walks out of the directory.
bool isPlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
         name.front() != '.';
}

}  // namespace

ResourceBundle::ResourceBundle() : ResourceBundle(defaultResourceDirectory()) {}

ResourceBundle::ResourceBundle(std::string resourceDirectory) : directory_(std::move(resourceDirectory)) {
  info_ = {
      {"CFBundleName", "Hushgate"},
      {"CFBundleShortVersionString", HUSHGATE_VERSION},
      {"CFBundleIdentifier", "io.hushgate.Hushgate"},
  };
}

std::string ResourceBundle::defaultResourceDirectory() {
  // An installed program finds its resources beside its own prefix (bin/ next to
  // share/hushgate/), wherever that prefix is; only a program run from its build
  // tree, which has no such directory, reads the source tree's.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed = program.parent_path().parent_path() / "share" / "hushgate";
    if (isDirectory(installed.string())) return installed.string();
  }
  return HUSHGATE_SOURCE_RESOURCE_DIR;
}

std::optional<std::string> ResourceBundle::infoValue(const std::string& key) const {
  auto found = info_.find(key);
  if (found == info_.end()) return std::nullopt;
  return found->second;
}

std::string ResourceBundle::resourcePath(const std::string& name, const std::string& extension) const {
  if (!isPlainName(name) || extension.find('/') != std::string::npos) return {};
  std::string path = directory_ + "/" + name;
  if (!extension.empty()) path += "." + extension;
  return isRegularFile(path) ? path : std::string{};
}

std::optional<std::string> ResourceBundle::resourceText(const std::string& name, const std::string& extension) const {
  std::string path = resourcePath(name, extension);
  if (path.empty()) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::nullopt;
  return text;
}

Image* ResourceBundle::imageNamed(const std::string& name) {
  auto found = images_.find(name);
  if (found != images_.end()) return found->second.get();
  auto image = std::make_unique<Image>(name, resourcePath(name, "png"));
  return images_.emplace(name, std::move(image)).first->second.get();
}

}  // namespace hushgate

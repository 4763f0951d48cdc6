#include "platform/linux/message_catalogs.h"

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <system_error>

namespace hushgate {

std::string messageCatalogDirectory() {
  // As the resources: an installed program has share/hushgate beside its bin/,
  // and its catalogs in share/locale; one run from its build tree reads the
  // build tree's.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path share = program.parent_path().parent_path() / "share";
    if (std::filesystem::is_directory(share / "hushgate", error)) return (share / "locale").string();
  }
  return HUSHGATE_BUILD_LOCALE_DIR;
}

void bindMessageCatalogs() {
  std::setlocale(LC_ALL, "");
  bindtextdomain(kTextDomain, messageCatalogDirectory().c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

const char* translated(const char* english) {
  // The empty key is the catalog's header, never a text of the program.
  if (english == nullptr || *english == '\0') return "";
  return dgettext(kTextDomain, english);
}

}  // namespace hushgate

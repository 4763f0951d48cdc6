#include "platform/linux/message_catalogs.h"

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <string>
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

namespace {

// The C locale, with or without UTF-8, speaks the program's own English, even
// where LANGUAGE names other languages: gettext reads LANGUAGE for any locale
// but plain "C", and would otherwise translate under C.UTF-8.
bool englishLocale() {
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (messages == nullptr) return true;
  const std::string name(messages);
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

bool englishSession = true;

}  // namespace

void bindMessageCatalogs() {
  std::setlocale(LC_ALL, "");
  englishSession = englishLocale();
  bindtextdomain(kTextDomain, messageCatalogDirectory().c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

const char* translated(const char* text) {
  // The empty key is the catalog's header, never a text of the program.
  if (text == nullptr || *text == '\0') return "";
  if (englishSession) return text;
  return dgettext(kTextDomain, text);
}

}  // namespace hushgate

#pragma once

#include <string>

namespace hushgate {

// The text domain of every catalog of the program and of hushgatectl.
inline constexpr const char* kTextDomain = "hushgate";

// Where the compiled catalogs are: the locale directory of the prefix the
// program is installed in, else the build tree's.
std::string messageCatalogDirectory();

// Takes the user's language from the environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG) and points the text domain at the catalogs, read as
// UTF-8 whatever the locale's own character set. Call once, first in main.
void bindMessageCatalogs();

// The text in the user's language: the catalog's entry, else the English.
const char* translated(const char* english);

}  // namespace hushgate

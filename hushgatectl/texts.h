#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/linux/message_catalogs.h"
#include "text/text_format.h"

namespace hushgatectl {

// What hushgatectl says, in the user's language: `localized("...")` marks the
// English for the message extractor and looks it up in the catalog. "%@" is filled by
// `fill`, literally and in order, so a microphone's name is never a format.
inline std::string localized(const char* english) { return hushgate::translated(english); }

// Marks a constant for the extractor without looking it up: the lookup comes
// where it is said, through localized().
constexpr const char* localizable(const char* english) { return english; }

inline std::string fill(const std::string& format, std::initializer_list<std::string_view> arguments) {
  return hushgate::formatText(format, arguments);
}

}  // namespace hushgatectl

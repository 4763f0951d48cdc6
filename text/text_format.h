#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace hushgate {

// Fills each "%@" of `format` with the next argument, literally and in order.
// Arguments are data: "%@", "%s" or "%n" inside them come out as those characters.
std::string formatText(std::string_view format, std::initializer_list<std::string_view> arguments);

// Exact string equality, character code by character code; a missing string
// equals nothing, not even another missing one.
bool isEqual(const std::optional<std::string>& a, const std::optional<std::string>& b);

// Replaces every occurrence of `needle` in `text` with `replacement`.
std::string replaceAll(std::string text, std::string_view needle, std::string_view replacement);

}  // namespace hushgate

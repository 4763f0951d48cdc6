/*
 * Fills and replaces text in single left-to-right passes that never rescan what was inserted, and
 * compares strings that may be missing.
 */
#include "text/text_format.h"

namespace hushgate {

std::string formatText(std::string_view format, std::initializer_list<std::string_view> arguments) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = arguments.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@') {
      // With no argument left, both placeholder characters are still skipped, so "'%@'" gives
      // "''".
      if (next != arguments.end()) out.append(*next++);
      ++i;
      continue;
    }
    out.push_back(format[i]);
  }
  return out;
}

bool isEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() && b.has_value() && *a == *b;
}

std::string replaceAll(std::string text, std::string_view needle, std::string_view replacement) {
  // find() matches an empty needle at every position, so the loop below would never end.
  if (needle.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(needle, pos)) != std::string::npos) {
    text.replace(pos, needle.size(), replacement);
    pos += replacement.size();
  }
  return text;
}

}  // namespace hushgate

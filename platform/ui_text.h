#pragma once

namespace hushgate {

// A text the user sees, as the program's own English. The English is also the
// key of its translations: `uiText("...")` marks it for the message extractor,
// so every text stands in the source once, as a constant, and the template of
// the catalogs is made from the source alone.
struct UiText {
  const char* english;
};

constexpr UiText uiText(const char* english) { return UiText{english}; }

}  // namespace hushgate

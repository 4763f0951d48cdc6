#pragma once

#include "platform/pasteboard.h"

namespace hushgate {

// The desktop clipboard (not the X11 primary selection), through QClipboard; needs
// the program's QGuiApplication. On X11 the clipboard's content lives in the
// process that put it there and goes with it when that process ends, unless a
// clipboard manager of the desktop takes it over.
class QtPasteboard final : public Pasteboard {
 public:
  void declareTypes(const std::vector<std::string>& types) override;
  // Only plain text, and only after it was declared.
  bool setString(const std::string& text, const std::string& type) override;

 private:
  std::vector<std::string> declared_;
};

}  // namespace hushgate

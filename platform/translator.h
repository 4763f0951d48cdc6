#pragma once

#include <string>

#include "platform/ui_text.h"

namespace hushgate {

// The user's language: each of the program's texts as the user's catalog has
// it, or the English itself where there is no catalog or no entry. A text goes
// through here before anything is filled into it, so what is filled in (a
// device's name, a time) is never looked up or read as a format.
class Translator {
 public:
  virtual ~Translator() = default;
  virtual std::string translate(UiText text) const = 0;
};

}  // namespace hushgate

#pragma once

#include "platform/translator.h"

namespace hushgate {

// The user's language through the program's gettext catalogs (text domain
// "hushgate"), bound by bindMessageCatalogs() at start.
class GettextTranslator : public Translator {
 public:
  std::string translate(UiText text) const override;
};

}  // namespace hushgate

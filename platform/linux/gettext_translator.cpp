#include "platform/linux/gettext_translator.h"

#include "platform/linux/message_catalogs.h"

namespace hushgate {

std::string GettextTranslator::translate(UiText text) const { return translated(text.english); }

}  // namespace hushgate

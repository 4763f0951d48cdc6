#include "platform/sim/sim_translator.h"

namespace hushgate::sim {

std::string SimTranslator::translate(UiText text) const {
  const std::string english = text.english == nullptr ? std::string{} : std::string{text.english};
  auto found = catalog_.find(english);
  return found == catalog_.end() ? english : found->second;
}

}  // namespace hushgate::sim

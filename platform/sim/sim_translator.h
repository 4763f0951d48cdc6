#pragma once

#include <map>
#include <string>

#include "platform/translator.h"

namespace hushgate::sim {

// A user's catalog held in memory: English text to its translation. Empty, as
// made, it is an English session: every text comes back as it went in.
class SimTranslator : public Translator {
 public:
  std::string translate(UiText text) const override;

  // Test driver: the catalog the next lookups read; an empty one is English again.
  void setCatalog(std::map<std::string, std::string> catalog) { catalog_ = std::move(catalog); }

 private:
  std::map<std::string, std::string> catalog_;
};

}  // namespace hushgate::sim

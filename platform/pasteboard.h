#pragma once

#include <string>
#include <vector>

namespace hushgate {

inline const std::string kStringPboardType = "NSStringPboardType";

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Clears the pasteboard and announces the types that will follow.
  virtual void declareTypes(const std::vector<std::string>& types) = 0;
  virtual bool setString(const std::string& text, const std::string& type) = 0;
};

}  // namespace hushgate

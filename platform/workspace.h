#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hushgate {

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Where the application with that bundle identifier is installed; none when unknown.
  virtual std::optional<std::string> urlForApplicationWithBundleIdentifier(const std::string& bundleId) = 0;
  // The bundle identifiers of the running applications, in the system's order; an
  // application without one is listed as none.
  virtual std::vector<std::optional<std::string>> runningApplicationBundleIdentifiers() = 0;
  virtual bool launchApplicationWithBundleIdentifier(const std::string& bundleId) = 0;
  // Opens an address with the system's handler for its scheme.
  virtual bool openURL(const std::string& url) = 0;
};

}  // namespace hushgate

#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/bundle.h"

namespace hushgate {

// The program's information values and the resources in one directory: the
// share directory of the prefix the program is installed in, else the source tree's.
class ResourceBundle : public Bundle {
 public:
  ResourceBundle();
  explicit ResourceBundle(std::string resourceDirectory);

  std::optional<std::string> infoValue(const std::string& key) const override;
  std::optional<std::string> resourceText(const std::string& name, const std::string& extension) const override;
  Image* imageNamed(const std::string& name) override;

  const std::string& resourceDirectory() const { return directory_; }
  static std::string defaultResourceDirectory();

 private:
  // The file for a resource name, or empty when the name could leave the
  // directory or the file is missing.
  std::string resourcePath(const std::string& name, const std::string& extension) const;

  std::string directory_;
  std::map<std::string, std::string> info_;
  std::map<std::string, std::unique_ptr<Image>> images_;
};

}  // namespace hushgate

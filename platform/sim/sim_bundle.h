#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/bundle.h"
#include "platform/sim/call_record.h"

namespace hushgate::sim {

// The application bundle: information values, text resources by "name.ext" and
// images made once per name (resource path "sim://<name>"). A resource that is
// missing or unreadable (not UTF-8) is simply absent here.
class SimBundle : public Bundle {
 public:
  static constexpr const char* kDefaultAboutText = "Hushgate keeps your microphones muted until you decide otherwise.";

  explicit SimBundle(CallRecord& record);

  std::optional<std::string> infoValue(const std::string& key) const override;
  std::optional<std::string> resourceText(const std::string& name, const std::string& extension) const override;
  Image* imageNamed(const std::string& name) override;

  // Test driver; none removes the value or resource.
  void setInfoValue(const std::string& key, std::optional<std::string> value);
  void setResource(const std::string& fileName, std::optional<std::string> text);

  // How many times an image was made for the name (1 once loaded) and asked for.
  int imageLoads(const std::string& name) const;
  int imageRequests(const std::string& name) const;
  const std::map<std::string, std::unique_ptr<Image>>& images() const { return images_; }

 private:
  CallRecord& record_;
  std::map<std::string, std::string> info_;
  std::map<std::string, std::string> resources_;
  std::map<std::string, std::unique_ptr<Image>> images_;
  std::map<std::string, int> imageLoads_;
  std::map<std::string, int> imageRequests_;
};

}  // namespace hushgate::sim

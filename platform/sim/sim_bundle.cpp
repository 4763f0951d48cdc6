#include "platform/sim/sim_bundle.h"

namespace hushgate::sim {

namespace {
int countFor(const std::map<std::string, int>& counts, const std::string& name) {
  auto found = counts.find(name);
  return found == counts.end() ? 0 : found->second;
}
}  // namespace

SimBundle::SimBundle(CallRecord& record) : record_(record) {
  info_["CFBundleName"] = "Hushgate";
  info_["CFBundleShortVersionString"] = "2.0";
  resources_["About.txt"] = kDefaultAboutText;
}

std::optional<std::string> SimBundle::infoValue(const std::string& key) const {
  record_.append("bundle.infoValue " + key);
  auto found = info_.find(key);
  if (found == info_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> SimBundle::resourceText(const std::string& name, const std::string& extension) const {
  std::string fileName = name + "." + extension;
  record_.append("bundle.resourceText " + fileName);
  auto found = resources_.find(fileName);
  if (found == resources_.end()) return std::nullopt;
  return found->second;
}

Image* SimBundle::imageNamed(const std::string& name) {
  record_.append("bundle.imageNamed " + name);
  ++imageRequests_[name];
  auto& image = images_[name];
  if (!image) {
    image = std::make_unique<Image>(name, "sim://" + name);
    ++imageLoads_[name];
  }
  return image.get();
}

void SimBundle::setInfoValue(const std::string& key, std::optional<std::string> value) {
  if (value)
    info_[key] = *value;
  else
    info_.erase(key);
}

void SimBundle::setResource(const std::string& fileName, std::optional<std::string> text) {
  if (text)
    resources_[fileName] = *text;
  else
    resources_.erase(fileName);
}

int SimBundle::imageLoads(const std::string& name) const { return countFor(imageLoads_, name); }
int SimBundle::imageRequests(const std::string& name) const { return countFor(imageRequests_, name); }

}  // namespace hushgate::sim

#include "platform/sim/sim_workspace.h"

namespace hushgate::sim {

std::optional<std::string> SimWorkspace::urlForApplicationWithBundleIdentifier(const std::string& bundleId) {
  record_.append("workspace.urlForApplication " + bundleId);
  auto found = installed_.find(bundleId);
  if (found == installed_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::optional<std::string>> SimWorkspace::runningApplicationBundleIdentifiers() {
  record_.append("workspace.runningApplications");
  return running_;
}

bool SimWorkspace::launchApplicationWithBundleIdentifier(const std::string& bundleId) {
  record_.append("workspace.launch " + bundleId);
  launches_.push_back(bundleId);
  if (installed_.count(bundleId) == 0) return false;
  running_.emplace_back(bundleId);
  return true;
}

bool SimWorkspace::openURL(const std::string& url) {
  record_.append("workspace.openURL " + url);
  openedURLs_.push_back(url);
  return openURLResult_;
}

}  // namespace hushgate::sim

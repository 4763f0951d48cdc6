#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/call_record.h"
#include "platform/workspace.h"

namespace hushgate::sim {

// Installed and running applications by bundle id. Launching succeeds only for
// an installed id and then lists it as running; opened addresses are kept.
class SimWorkspace : public Workspace {
 public:
  explicit SimWorkspace(CallRecord& record) : record_(record) {}

  std::optional<std::string> urlForApplicationWithBundleIdentifier(const std::string& bundleId) override;
  std::vector<std::optional<std::string>> runningApplicationBundleIdentifiers() override;
  bool launchApplicationWithBundleIdentifier(const std::string& bundleId) override;
  bool openURL(const std::string& url) override;

  // Test driver.
  void install(const std::string& bundleId, const std::string& url) { installed_[bundleId] = url; }
  void uninstall(const std::string& bundleId) { installed_.erase(bundleId); }
  void setRunning(std::vector<std::optional<std::string>> running) { running_ = std::move(running); }
  void setOpenURLResult(bool result) { openURLResult_ = result; }

  const std::vector<std::optional<std::string>>& running() const { return running_; }
  const std::vector<std::string>& launches() const { return launches_; }
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }

 private:
  CallRecord& record_;
  std::map<std::string, std::string> installed_;
  std::vector<std::optional<std::string>> running_;
  std::vector<std::string> launches_;
  std::vector<std::string> openedURLs_;
  bool openURLResult_ = true;
};

}  // namespace hushgate::sim

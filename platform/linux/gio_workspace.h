#pragma once

#include <memory>

#include "platform/workspace.h"

namespace hushgate {

// Applications are desktop entries found the way GIO finds them in the XDG data
// directories. A bundle identifier is a desktop-file id, written with or without
// its ".desktop" suffix; GIO maps ids with dashes onto subdirectories as well.
class GioWorkspace final : public Workspace {
 public:
  GioWorkspace();
  ~GioWorkspace() override;
  GioWorkspace(const GioWorkspace&) = delete;
  GioWorkspace& operator=(const GioWorkspace&) = delete;

  // The desktop file's location as a file: address.
  std::optional<std::string> urlForApplicationWithBundleIdentifier(const std::string& bundleId) override;
  // Ids (without ".desktop") of installed applications that run now: a process of
  // this user executes the program named in the entry's Exec line, or a client of
  // the session bus owns the id as a name (D-Bus activated applications).
  std::vector<std::optional<std::string>> runningApplicationBundleIdentifiers() override;
  bool launchApplicationWithBundleIdentifier(const std::string& bundleId) override;
  // The store's "macappstore:" addresses have no handler on this desktop, so they
  // open as the same address over https in the browser.
  bool openURL(const std::string& url) override;

 private:
  // The installed applications by program, rebuilt only after GIO reports a change.
  struct Index;
  std::unique_ptr<Index> index_;
};

}  // namespace hushgate

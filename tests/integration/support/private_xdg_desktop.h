#pragma once

#include <filesystem>
#include <string>

namespace hushgate::test {

// A temporary XDG desktop for tests of GIO: data and config directories of its
// own, and a default handler for https: and mailto: addresses that records the
// arguments of each run in records(). GIO caches the XDG directories at its
// first use, so a test program lays this out before anything touches GIO.
class PrivateXdgDesktop {
 public:
  // Creates the desktop under a new directory named after `tag`, points the
  // XDG variables at it and makes this process the subreaper of what GIO
  // launches, so handlers come back to it. False when the directory could not
  // be made.
  bool setUp(const std::string& tag);
  // Collects the finished handlers and removes the directory.
  void tearDown();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path records() const { return root_ / "records"; }
  std::filesystem::path userApplications() const { return root_ / "user-data" / "applications"; }
  std::filesystem::path systemApplications() const { return root_ / "system-data" / "applications"; }

  static void writeFile(const std::filesystem::path& path, const std::string& text,
                        std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write);

 private:
  std::filesystem::path root_;
};

}  // namespace hushgate::test

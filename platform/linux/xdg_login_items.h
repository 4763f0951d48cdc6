#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/login_items.h"

namespace hushgate {

// Starting at login through an XDG autostart entry. The entry is written into the
// user's autostart directory; a system directory holding an entry of the same name
// is overridden with a hidden entry, since removing ours would let theirs run.
class XdgLoginItems : public LoginItems {
 public:
  struct AutostartDirs {
    std::filesystem::path user;                 // $XDG_CONFIG_HOME/autostart
    std::vector<std::filesystem::path> system;  // each of $XDG_CONFIG_DIRS + /autostart
    static AutostartDirs fromEnvironment();
  };

  // `program` is the absolute path the entry runs; `displayName` is the entry's Name.
  XdgLoginItems(std::filesystem::path program, std::string displayName,
                AutostartDirs dirs = AutostartDirs::fromEnvironment());

  bool setLoginItemEnabled(const std::string& identifier, bool enabled) override;

  // The Exec value that runs `program` with no arguments, quoted and escaped as a
  // desktop entry requires; empty when the path cannot be expressed.
  static std::string execValue(const std::filesystem::path& program);

 private:
  std::filesystem::path program_;
  std::string displayName_;
  AutostartDirs dirs_;
};

}  // namespace hushgate

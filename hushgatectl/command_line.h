#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hushgatectl {

enum class Command { Help, Version, Status, Lock, Unlock, Toggle, Watch, Check };

struct Invocation {
  Command command = Command::Help;
  bool json = false;
  bool all = false;
  // lock/unlock: a microphone's name or UID, unless `all`.
  std::string microphone;
};

// The arguments after the program's name; an error text for bad usage.
struct Parsed {
  std::optional<Invocation> invocation;
  std::string error;
};
Parsed parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

}  // namespace hushgatectl

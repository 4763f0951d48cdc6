#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hushgatectl {

enum class Command { Help, Version, Status, Lock, Unlock, Toggle, Watch, Check, Hold };

struct Invocation {
  Command command = Command::Help;
  bool json = false;
  bool all = false;
  // lock/unlock: a microphone's name or UID, unless `all`; hold: the one whose
  // level is set, or none to list the levels held.
  std::string microphone;
  // hold: the level in percent, or none to stop holding it.
  std::optional<int> percent;
};

// The arguments after the program's name; an error text for bad usage.
struct Parsed {
  std::optional<Invocation> invocation;
  std::string error;
};
Parsed parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

}  // namespace hushgatectl

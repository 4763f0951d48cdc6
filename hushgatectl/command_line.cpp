#include "hushgatectl/command_line.h"

#include "hushgatectl/texts.h"

namespace hushgatectl {
namespace {

Parsed failure(std::string error) { return {std::nullopt, std::move(error)}; }

constexpr int kMaxPercent = 150;

// "80" or "80%", 0 to 150.
std::optional<int> percentOf(const std::string& text) {
  std::string digits = text;
  if (!digits.empty() && digits.back() == '%') digits.pop_back();
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxPercent) return std::nullopt;
  return value;
}

Parsed parseHold(const std::vector<std::string>& rest) {
  Invocation invocation;
  invocation.command = Command::Hold;
  std::vector<std::string> operands;
  bool endOfOptions = false;
  for (const std::string& arg : rest) {
    if (!endOfOptions && arg == "--") {
      endOfOptions = true;
    } else if (!endOfOptions && arg.starts_with("-")) {
      return failure(
          fill(localized("unknown option to %@: %@ (use -- before a name that starts with -)"), {"hold", arg}));
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.empty()) return {invocation, {}};
  // TRANSLATORS: "hold", MIC, PERCENT and "off" stay as they are.
  if (operands.size() != 2)
    return failure(localized("hold takes a microphone and a level (PERCENT or off), or nothing"));
  invocation.microphone = operands[0];
  if (operands[1] == "off") return {invocation, {}};
  invocation.percent = percentOf(operands[1]);
  // TRANSLATORS: %@ is what was given for the level.
  if (!invocation.percent)
    return failure(fill(localized("not a level from 0 to 150 percent, nor off: %@"), {operands[1]}));
  return {invocation, {}};
}

}  // namespace

std::string usageText() {
  // TRANSLATORS: the command names, options and MIC stay as they are; keep the
  // descriptions in one column.
  return localized(
      "Usage: hushgatectl COMMAND [OPTIONS]\n"
      "\n"
      "Ask the running Hushgate about its microphones, or lock and unlock them.\n"
      "\n"
      "Commands:\n"
      "  status [--json]      each microphone, whether it is locked, and who uses it\n"
      "  lock --all | MIC     lock every microphone, or the one with this name or UID\n"
      "  unlock --all | MIC   unlock every microphone, or the one with this name or UID\n"
      "  toggle               lock all microphones unless all are locked, else unlock all\n"
      "  watch [--json]       print one line per event until interrupted\n"
      "  check                listen to each locked microphone for half a second: silent or not\n"
      "  hold [MIC PERCENT|off]  set MIC's volume and hold it there, stop holding it, or\n"
      "                       list the levels held (with \"Hold microphone levels\" on)\n"
      "\n"
      "Options:\n"
      "  --help               show this text\n"
      "  --version            show the version\n"
      "\n"
      "Exit status: 0 on success, 1 when Hushgate is not running or the request\n"
      "failed (a microphone that is unknown, or a name two microphones share, or\n"
      "for check a locked microphone that is not silent or could not be checked),\n"
      "2 when the command line was not understood.\n");
}

Parsed parseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return failure(localized("no command given"));
  const std::string& name = args.front();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  Invocation invocation;
  if (name == "--help" || name == "-h" || name == "help") {
    if (!rest.empty()) return failure(fill(localized("%@ takes no arguments"), {"--help"}));
    invocation.command = Command::Help;
    return {invocation, {}};
  }
  if (name == "--version") {
    if (!rest.empty()) return failure(fill(localized("%@ takes no arguments"), {"--version"}));
    invocation.command = Command::Version;
    return {invocation, {}};
  }
  if (name == "status" || name == "watch") {
    invocation.command = name == "status" ? Command::Status : Command::Watch;
    for (const std::string& arg : rest) {
      if (arg == "--json" && !invocation.json)
        invocation.json = true;
      else
        return failure(fill(localized("unexpected argument to %@: %@"), {name, arg}));
    }
    return {invocation, {}};
  }
  if (name == "toggle" || name == "check") {
    if (!rest.empty()) return failure(fill(localized("%@ takes no arguments"), {name}));
    invocation.command = name == "toggle" ? Command::Toggle : Command::Check;
    return {invocation, {}};
  }
  if (name == "lock" || name == "unlock") {
    invocation.command = name == "lock" ? Command::Lock : Command::Unlock;
    bool named = false;
    bool endOfOptions = false;
    for (const std::string& arg : rest) {
      if (!endOfOptions && arg == "--") {
        endOfOptions = true;
      } else if (!endOfOptions && arg == "--all") {
        if (invocation.all) return failure(fill(localized("%@ given twice"), {"--all"}));
        invocation.all = true;
      } else if (!endOfOptions && arg.starts_with("-")) {
        return failure(
            fill(localized("unknown option to %@: %@ (use -- before a name that starts with -)"), {name, arg}));
      } else {
        if (named) return failure(fill(localized("%@ takes one microphone"), {name}));
        invocation.microphone = arg;
        named = true;
      }
    }
    if (invocation.all && named) return failure(fill(localized("%@ takes --all or a microphone, not both"), {name}));
    if (!invocation.all && !named)
      return failure(fill(localized("%@ needs --all or a microphone's name or UID"), {name}));
    return {invocation, {}};
  }
  if (name == "hold") return parseHold(rest);
  return failure(fill(localized("unknown command: %@"), {name}));
}

}  // namespace hushgatectl

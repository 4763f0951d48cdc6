#include "hushgatectl/microphones.h"

#include <algorithm>

namespace hushgatectl {

Resolution resolveMicrophone(const std::vector<Microphone>& microphones, const std::string& wanted) {
  Resolution resolution;
  for (const Microphone& microphone : microphones)
    if (microphone.uid == wanted) {
      resolution.matches = {microphone};
      return resolution;
    }
  for (const Microphone& microphone : microphones)
    if (microphone.name == wanted) resolution.matches.push_back(microphone);
  return resolution;
}

std::string describeUser(const User& user) {
  std::string text = user.name.empty() ? user.binary : user.name;
  if (text.empty()) text = "an application";
  if (user.pid != 0) text += " (pid " + std::to_string(user.pid) + ")";
  return text;
}

std::string describeUsers(const std::vector<User>& users) {
  if (users.empty()) return "nobody known";
  std::string text;
  for (const User& user : users) text += (text.empty() ? "" : ", ") + describeUser(user);
  return text;
}

size_t displayWidth(const std::string& text) {
  size_t width = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++width;
  return width;
}

std::string statusTable(const Status& status) {
  std::vector<std::vector<std::string>> rows{{"MICROPHONE", "UID", "LOCKED", "IN USE"}};
  for (const Microphone& microphone : status.microphones)
    rows.push_back({microphone.name, microphone.uid, microphone.locked ? "yes" : "no",
                    microphone.inUse ? "by " + describeUsers(microphone.users) : "no"});
  std::vector<size_t> widths(4, 0);
  for (const auto& row : rows)
    for (size_t column = 0; column < row.size(); ++column)
      widths[column] = std::max(widths[column], displayWidth(row[column]));
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (size_t column = 0; column < row.size(); ++column) {
      line += row[column];
      if (column + 1 < row.size()) line += std::string(widths[column] - displayWidth(row[column]) + 2, ' ');
    }
    table += line + "\n";
  }
  if (status.microphones.empty()) table += "(no lockable microphones connected)\n";
  return table;
}

std::vector<std::string> describeChanges(const std::vector<Microphone>& before, const std::vector<Microphone>& after) {
  std::vector<std::string> lines;
  auto find = [](const std::vector<Microphone>& list, const std::string& uid) -> const Microphone* {
    for (const Microphone& microphone : list)
      if (microphone.uid == uid) return &microphone;
    return nullptr;
  };
  for (const Microphone& old : before)
    if (find(after, old.uid) == nullptr) lines.push_back(old.name + ": disconnected");
  for (const Microphone& now : after) {
    const Microphone* old = find(before, now.uid);
    if (old == nullptr) {
      lines.push_back(now.name + ": connected, " + (now.locked ? "locked" : "unlocked"));
      continue;
    }
    if (old->name != now.name) lines.push_back(old->name + ": renamed " + now.name);
    if (old->locked != now.locked) lines.push_back(now.name + (now.locked ? ": locked" : ": unlocked"));
  }
  return lines;
}

}  // namespace hushgatectl

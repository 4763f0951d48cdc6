#include "hushgatectl/microphones.h"

#include <algorithm>
#include <cstdio>

namespace hushgatectl {
namespace {

std::string hex(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

const ControlMicrophone* findUid(const std::vector<ControlMicrophone>& list, const std::string& uid) {
  for (const ControlMicrophone& microphone : list)
    if (microphone.uid == uid) return &microphone;
  return nullptr;
}

}  // namespace

Resolution resolveMicrophone(const std::vector<ControlMicrophone>& microphones, const std::string& wanted) {
  Resolution resolution;
  if (const ControlMicrophone* byUid = findUid(microphones, wanted)) {
    resolution.matches = {*byUid};
    return resolution;
  }
  for (const ControlMicrophone& microphone : microphones)
    if (microphone.name == wanted) resolution.matches.push_back(microphone);
  return resolution;
}

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      out += hex("\\x%02x", c);
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080 to U+009F: terminals take some of them as the start of a command.
      out += hex("\\u%04x", static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string describeUser(const DeviceUser& user) {
  std::string text = printable(user.name.empty() ? user.binary : user.name);
  if (text.empty()) text = "an application";
  if (user.pid != 0) text += " (pid " + std::to_string(user.pid) + ")";
  if (!user.through.empty()) text += " through " + printable(user.through);
  return text;
}

std::string silenceLine(const ControlMicrophone& microphone) {
  if (!microphone.locked || microphone.listeners.empty()) return {};
  return printable(microphone.name) + ": locked; " + describeUsers(microphone.listeners) +
         (microphone.listeners.size() == 1 ? " hears silence" : " hear silence");
}

std::string describeUsers(const std::vector<DeviceUser>& users) {
  if (users.empty()) return "nobody known";
  std::string text;
  for (const DeviceUser& user : users) text += (text.empty() ? "" : ", ") + describeUser(user);
  return text;
}

size_t displayWidth(const std::string& text) {
  size_t width = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++width;
  return width;
}

std::string statusTable(const ControlState& status) {
  std::vector<std::vector<std::string>> rows{{"MICROPHONE", "UID", "LOCKED", "IN USE"}};
  for (const ControlMicrophone& microphone : status.microphones)
    rows.push_back({printable(microphone.name), printable(microphone.uid), microphone.locked ? "yes" : "no",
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
  for (const ControlMicrophone& microphone : status.microphones)
    if (const std::string line = silenceLine(microphone); !line.empty()) table += line + "\n";
  return table;
}

std::vector<MicrophoneChange> changesBetween(const std::vector<ControlMicrophone>& before,
                                             const std::vector<ControlMicrophone>& after) {
  using Kind = MicrophoneChange::Kind;
  std::vector<MicrophoneChange> changes;
  for (const ControlMicrophone& old : before)
    if (findUid(after, old.uid) == nullptr) changes.push_back({Kind::Disconnected, old.uid, old.name, {}, old.locked});
  for (const ControlMicrophone& now : after) {
    const ControlMicrophone* old = findUid(before, now.uid);
    if (old == nullptr) {
      changes.push_back({Kind::Connected, now.uid, now.name, {}, now.locked});
      continue;
    }
    if (old->name != now.name) changes.push_back({Kind::Renamed, now.uid, now.name, old->name, now.locked});
    if (old->locked != now.locked)
      changes.push_back({now.locked ? Kind::Locked : Kind::Unlocked, now.uid, now.name, {}, now.locked});
  }
  return changes;
}

const char* eventName(MicrophoneChange::Kind kind) {
  switch (kind) {
    case MicrophoneChange::Kind::Connected:
      return "connected";
    case MicrophoneChange::Kind::Disconnected:
      return "disconnected";
    case MicrophoneChange::Kind::Renamed:
      return "renamed";
    case MicrophoneChange::Kind::Locked:
      return "locked";
    case MicrophoneChange::Kind::Unlocked:
      break;
  }
  return "unlocked";
}

std::string describeChange(const MicrophoneChange& change) {
  const std::string name = printable(change.name);
  switch (change.kind) {
    case MicrophoneChange::Kind::Connected:
      return name + ": connected, " + (change.locked ? "locked" : "unlocked");
    case MicrophoneChange::Kind::Renamed:
      return printable(change.oldName) + ": renamed " + name;
    case MicrophoneChange::Kind::Disconnected:
    case MicrophoneChange::Kind::Locked:
    case MicrophoneChange::Kind::Unlocked:
      break;
  }
  return name + ": " + eventName(change.kind);
}

std::vector<std::string> describeChanges(const std::vector<ControlMicrophone>& before,
                                         const std::vector<ControlMicrophone>& after) {
  std::vector<std::string> lines;
  for (const MicrophoneChange& change : changesBetween(before, after)) lines.push_back(describeChange(change));
  return lines;
}

}  // namespace hushgatectl

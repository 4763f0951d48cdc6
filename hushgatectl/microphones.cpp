#include "hushgatectl/microphones.h"

#include <algorithm>
#include <cstdio>

#include "hushgatectl/texts.h"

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
  // TRANSLATORS: stands for a user of a microphone that gave no name.
  if (text.empty()) text = localized("an application");
  // TRANSLATORS: the first %@ is an application's name, the second its process id.
  if (user.pid != 0) text = fill(localized("%@ (pid %@)"), {text, std::to_string(user.pid)});
  // TRANSLATORS: an application, then the program it records through (a sound server's bridge, say).
  if (!user.through.empty()) text = fill(localized("%@ through %@"), {text, printable(user.through)});
  return text;
}

std::string silenceLine(const ControlMicrophone& microphone) {
  // TRANSLATORS: %@ is a locked microphone that the push-to-talk keys, held down, keep open: whoever records from
  // it hears it.
  if (microphone.openForPushToTalkHold)
    return fill(localized("%@: open while push-to-talk is held"), {printable(microphone.name)});
  if (!microphone.locked || microphone.listeners.empty()) return {};
  // TRANSLATORS: the first %@ is a locked microphone, the second who records from it: one, or several.
  return fill(microphone.listeners.size() == 1 ? localized("%@: locked; %@ hears silence")
                                               : localized("%@: locked; %@ hear silence"),
              {printable(microphone.name), describeUsers(microphone.listeners)});
}

std::string describeUsers(const std::vector<DeviceUser>& users) {
  // TRANSLATORS: a microphone in use by no application that could be named.
  if (users.empty()) return localized("nobody known");
  std::string text;
  for (const DeviceUser& user : users) text += (text.empty() ? "" : ", ") + describeUser(user);
  return text;
}

namespace {

// The characters a terminal draws two columns wide: the East Asian wide and
// full-width blocks (Hangul, CJK, kana, full-width forms), as a Japanese
// column heading or a device named in Chinese has them.
bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

size_t displayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 1;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    size_t k = 1;
    for (; k < length && i + k < text.size(); ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) break;
      c = (c << 6) | (next & 0x3F);
    }
    width += isWide(c) ? 2 : 1;
    i += k;
  }
  return width;
}

std::string statusTable(const ControlState& status) {
  // TRANSLATORS: the status table's column headings.
  std::vector<std::vector<std::string>> rows{
      {localized("MICROPHONE"), localized("UID"), localized("LOCKED"), localized("IN USE")}};
  for (const ControlMicrophone& microphone : status.microphones)
    rows.push_back({printable(microphone.name), printable(microphone.uid),
                    // TRANSLATORS: in the status table's LOCKED column: locked, but open while push-to-talk is held.
                    microphone.openForPushToTalkHold ? localized("held open")
                    : microphone.locked              ? localized("yes")
                                                     : localized("no"),
                    // TRANSLATORS: in the status table's IN USE column; %@ is who uses it.
                    microphone.inUse ? fill(localized("by %@"), {describeUsers(microphone.users)}) : localized("no")});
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
  if (status.microphones.empty()) table += localized("(no lockable microphones connected)") + "\n";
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
      return fill(change.locked ? localized("%@: connected, locked") : localized("%@: connected, unlocked"), {name});
    case MicrophoneChange::Kind::Renamed:
      // TRANSLATORS: the old name, then the new.
      return fill(localized("%@: renamed %@"), {printable(change.oldName), name});
    case MicrophoneChange::Kind::Disconnected:
      return fill(localized("%@: disconnected"), {name});
    case MicrophoneChange::Kind::Locked:
      return fill(localized("%@: locked"), {name});
    case MicrophoneChange::Kind::Unlocked:
      break;
  }
  return fill(localized("%@: unlocked"), {name});
}

std::vector<std::string> describeChanges(const std::vector<ControlMicrophone>& before,
                                         const std::vector<ControlMicrophone>& after) {
  std::vector<std::string> lines;
  for (const MicrophoneChange& change : changesBetween(before, after)) lines.push_back(describeChange(change));
  return lines;
}

}  // namespace hushgatectl

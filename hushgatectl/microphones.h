#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/control_types.h"

namespace hushgatectl {

using hushgate::ControlMicrophone;
using hushgate::ControlState;
using hushgate::DeviceUser;

// Which microphone `wanted` means: the one with that UID, else the one with that
// name. `matches` holds every candidate: exactly one on success, several when
// the name is ambiguous, none when nothing fits.
struct Resolution {
  std::vector<ControlMicrophone> matches;
  bool found() const { return matches.size() == 1; }
};
Resolution resolveMicrophone(const std::vector<ControlMicrophone>& microphones, const std::string& wanted);

// A text as one line a terminal shows as it is: control characters (a newline,
// an escape, C1 controls) written as escapes, and the backslash as "\\" so an
// escape cannot be faked. Every text from the bus goes through it on the way
// to a line of text output.
std::string printable(const std::string& text);

// How people read a user: "parecord (pid 1234)", the program when the
// application gave no name, no pid when it gave none.
std::string describeUser(const DeviceUser& user);
// Who records from a locked microphone, and so hears silence: "Studio Mic: locked;
// parecord (pid 4242) hears silence"; empty when nobody does.
std::string silenceLine(const ControlMicrophone& microphone);
// "parecord (pid 1234), Browser (pid 77)"; "nobody known" when the list is empty.
std::string describeUsers(const std::vector<DeviceUser>& users);

// The status as a table, one row per microphone, columns aligned.
std::string statusTable(const ControlState& status);

// One change between two lists of the same interface, as watch reports it.
struct MicrophoneChange {
  enum class Kind { Connected, Disconnected, Renamed, Locked, Unlocked };
  Kind kind = Kind::Connected;
  std::string uid;
  // The name now; for a disconnect, the last name it had.
  std::string name;
  // Renamed: the name it had.
  std::string oldName;
  bool locked = false;
  friend bool operator==(const MicrophoneChange&, const MicrophoneChange&) = default;
};
// Disconnects first, then per microphone in list order: connected, or renamed
// and then locked or unlocked.
std::vector<MicrophoneChange> changesBetween(const std::vector<ControlMicrophone>& before,
                                             const std::vector<ControlMicrophone>& after);
// The event's name in JSON output: "connected", "disconnected", "renamed", "locked", "unlocked".
const char* eventName(MicrophoneChange::Kind kind);
// The change as a watch line (without time).
std::string describeChange(const MicrophoneChange& change);
// Every change between the two lists as watch lines.
std::vector<std::string> describeChanges(const std::vector<ControlMicrophone>& before,
                                         const std::vector<ControlMicrophone>& after);

// The display width of a UTF-8 text, counted in code points.
size_t displayWidth(const std::string& text);

}  // namespace hushgatectl

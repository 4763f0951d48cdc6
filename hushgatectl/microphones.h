#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hushgatectl {

struct User {
  std::string name;
  uint32_t pid = 0;
  std::string binary;
  friend bool operator==(const User&, const User&) = default;
};

struct Microphone {
  std::string uid;
  std::string name;
  bool locked = false;
  bool inUse = false;
  std::vector<User> users;
  friend bool operator==(const Microphone&, const Microphone&) = default;
};

struct Status {
  std::vector<Microphone> microphones;
  std::string lockSummary;
  std::string version;
};

// Which microphone `wanted` means: the one with that UID, else the one with that
// name. `matches` holds every candidate: exactly one on success, several when
// the name is ambiguous, none when nothing fits.
struct Resolution {
  std::vector<Microphone> matches;
  bool found() const { return matches.size() == 1; }
};
Resolution resolveMicrophone(const std::vector<Microphone>& microphones, const std::string& wanted);

// How people read a user: "parecord (pid 1234)", the program when the
// application gave no name, no pid when it gave none.
std::string describeUser(const User& user);
// "parecord (pid 1234), Browser (pid 77)"; "nobody known" when the list is empty.
std::string describeUsers(const std::vector<User>& users);

// The status as a table, one row per microphone, columns aligned.
std::string statusTable(const Status& status);

// What changed between two lists of the same interface, as watch lines
// (without time): connected, disconnected, locked, unlocked, renamed.
std::vector<std::string> describeChanges(const std::vector<Microphone>& before, const std::vector<Microphone>& after);

// The display width of a UTF-8 text, counted in code points.
size_t displayWidth(const std::string& text);

}  // namespace hushgatectl

#pragma once

#include <optional>
#include <string>

namespace hushgate::test {

// A native PipeWire client of the test's own process: the program trusts its
// own process with writing locked nodes, so this is how a test opens a locked
// node past the clients' rights, as any client that holds W could.
class OwnNativeClient {
 public:
  // Sets the node's Props; with `softMute`, soft volumes of 1.0 as well, which
  // is what makes a soft mute count. False when no node has the name or the
  // daemon did not answer.
  static bool setProps(const std::string& nodeName, std::optional<bool> mute, std::optional<bool> softMute);
  // Gives every client of that application name all rights on the node, as any
  // unrestricted client can give them: a client that holds W past the lock.
  // False when no such client or node is listed or the daemon did not answer.
  static bool giveRights(const std::string& applicationName, const std::string& nodeName);
};

}  // namespace hushgate::test

#pragma once

#include <string>
#include <vector>

namespace hushgate::pulse {

// Tells when the sound server's socket appears, so that a new server is connected
// to as soon as it listens rather than at the next retry. Watches, with inotify,
// the directories of the unix sockets a libpulse client of this process tries:
// those PULSE_SERVER names, else `native` in PULSE_RUNTIME_PATH or, without it, in
// XDG_RUNTIME_DIR/pulse. A directory that does not exist yet is watched from the
// next `rearm` on; the caller's retry timer stays the fallback.
class ServerSocketWatch {
 public:
  // The socket paths a client of this process would connect to, from its environment.
  static std::vector<std::string> socketPaths();

  explicit ServerSocketWatch(std::vector<std::string> paths);
  ~ServerSocketWatch();
  ServerSocketWatch(const ServerSocketWatch&) = delete;
  ServerSocketWatch& operator=(const ServerSocketWatch&) = delete;

  // To poll for reading; -1 when inotify is not available.
  int fd() const { return fd_; }
  // Reads what is pending; true when one of the sockets was created or moved in.
  bool socketAppeared();
  // Watches the directories that could not be watched so far (the caller tries
  // to connect anyway, so a socket already there needs no telling).
  void rearm();

 private:
  struct Watch {
    std::string directory;
    std::string name;
    int descriptor = -1;
  };

  int fd_ = -1;
  std::vector<Watch> watches_;
};

}  // namespace hushgate::pulse

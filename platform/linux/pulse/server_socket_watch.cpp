#include "platform/linux/pulse/server_socket_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace hushgate::pulse {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// One entry of a server list: "unix:/path", "/path", either with an optional
// "{machine id}" before it. Anything else (tcp:, a host name) has no socket file.
std::string unixPathOf(std::string entry) {
  if (entry.starts_with("{")) {
    const size_t end = entry.find('}');
    if (end == std::string::npos) return {};
    entry = entry.substr(end + 1);
  }
  if (entry.starts_with("unix:")) entry = entry.substr(5);
  return entry.starts_with("/") ? entry : std::string();
}

}  // namespace

std::vector<std::string> ServerSocketWatch::socketPaths() {
  std::vector<std::string> paths;
  const std::string servers = environment("PULSE_SERVER");
  if (!servers.empty()) {
    std::istringstream entries(servers);
    for (std::string entry; entries >> entry;)
      if (std::string path = unixPathOf(entry); !path.empty()) paths.push_back(path);
    return paths;
  }
  std::string runtime = environment("PULSE_RUNTIME_PATH");
  if (runtime.empty()) {
    const std::string xdg = environment("XDG_RUNTIME_DIR");
    if (!xdg.empty()) runtime = xdg + "/pulse";
  }
  if (!runtime.empty()) paths.push_back(runtime + "/native");
  return paths;
}

ServerSocketWatch::ServerSocketWatch(std::vector<std::string> paths) {
  if (paths.empty()) return;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  for (const std::string& path : paths) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == path.size()) continue;
    watches_.push_back({slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)});
  }
  rearm();
}

ServerSocketWatch::~ServerSocketWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void ServerSocketWatch::rearm() {
  if (fd_ < 0) return;
  for (Watch& watch : watches_)
    if (watch.descriptor < 0)
      watch.descriptor = ::inotify_add_watch(fd_, watch.directory.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
}

bool ServerSocketWatch::socketAppeared() {
  if (fd_ < 0) return false;
  bool appeared = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      for (Watch& watch : watches_) {
        if (watch.descriptor != event->wd) continue;
        // The directory itself went: watch it again once it is back.
        if ((event->mask & IN_IGNORED) != 0) watch.descriptor = -1;
        if (event->len > 0 && std::strcmp(event->name, watch.name.c_str()) == 0 &&
            (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0)
          appeared = true;
      }
    }
  }
  return appeared;
}

}  // namespace hushgate::pulse

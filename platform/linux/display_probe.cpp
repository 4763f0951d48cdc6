#include "platform/linux/display_probe.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QLibraryInfo>
#include <cstring>
#include <sstream>

namespace hushgate {
namespace {

std::string environment(const char* name) {
  const char* value = ::getenv(name);
  return value != nullptr ? value : "";
}

// The platform names Qt is asked for: a -platform argument wins over the variable.
std::vector<std::string> platformChoice(int argc, char** argv) {
  std::string chosen = environment("QT_QPA_PLATFORM");
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) chosen = argv[i + 1];
  }
  std::vector<std::string> names;
  std::istringstream list(chosen);
  for (std::string entry; std::getline(list, entry, ';');) {
    // "xcb:option=value" names xcb.
    entry = entry.substr(0, entry.find(':'));
    if (!entry.empty()) names.push_back(entry);
  }
  return names;
}

DisplayProbe::State probeX11(const std::string& display) {
  if (display.empty()) return DisplayProbe::State::NotSet;
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool answered = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answered ? DisplayProbe::State::Reachable : DisplayProbe::State::NoAnswer;
}

bool qtHasWayland() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  return !platforms.entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files).isEmpty();
}

DisplayProbe::State probeWayland(const std::string& name) {
  if (name.empty()) return DisplayProbe::State::NotSet;
  // A relative name is a socket in the runtime directory, as the Wayland client library finds it.
  const std::string path = name.front() == '/' ? name : environment("XDG_RUNTIME_DIR") + "/" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return DisplayProbe::State::NoAnswer;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool answered = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  if (!answered) return DisplayProbe::State::NoAnswer;
  return qtHasWayland() ? DisplayProbe::State::Reachable : DisplayProbe::State::NoQtSupport;
}

}  // namespace

DisplayProbe::DisplayProbe(int argc, char** argv) {
  const std::vector<std::string> names = platformChoice(argc, argv);
  bool x11 = names.empty();
  bool wayland = names.empty();
  for (const std::string& name : names) {
    if (name == "xcb") {
      x11 = true;
    } else if (name.rfind("wayland", 0) == 0) {
      wayland = true;
    } else {
      // Some other platform: it needs no display server of these two.
      reachable_ = true;
      servers_.clear();
      return;
    }
  }
  if (x11) servers_.push_back({"DISPLAY", environment("DISPLAY")});
  if (wayland) servers_.push_back({"WAYLAND_DISPLAY", environment("WAYLAND_DISPLAY")});
  for (Server& server : servers_) {
    server.state = server.variable == "DISPLAY" ? probeX11(server.value) : probeWayland(server.value);
    if (server.state == State::Reachable) reachable_ = true;
  }
}

}  // namespace hushgate

#pragma once

#include <string>
#include <vector>

namespace hushgate {

// Whether the toolkit will find a display to open, asked before it tries: Qt
// aborts without a word when its platform cannot connect. Looks at the display
// servers the platform choice allows (QT_QPA_PLATFORM, or a -platform argument;
// both X11 and Wayland when none is named) and connects to each once, leaving
// nothing behind. A platform other than X11 or Wayland (offscreen, vnc) is the
// caller's own choice and is not looked at.
class DisplayProbe {
 public:
  enum class State {
    NotSet,       // its variable is empty
    NoAnswer,     // nothing answers at the name it gives
    NoQtSupport,  // a Wayland compositor answers, but Qt's Wayland platform is not installed
    Reachable,
  };
  struct Server {
    std::string variable;  // DISPLAY, WAYLAND_DISPLAY
    std::string value;     // what it names
    State state = State::NotSet;
  };

  DisplayProbe(int argc, char** argv);

  // True when a display can be opened, or when the platform chosen needs none.
  bool reachable() const { return reachable_; }
  // The display servers looked at.
  const std::vector<Server>& servers() const { return servers_; }

 private:
  std::vector<Server> servers_;
  bool reachable_ = false;
};

}  // namespace hushgate

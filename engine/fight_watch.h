#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>

namespace hushgate {

// Whether another program keeps unmuting a locked microphone: a denial now and
// then is somebody's attempt; many within the alert throttle's window are a
// program fighting the lock, which the user is told as such. Keyed by UID, so a
// microphone's row and its place past the rows count alike. Main thread only.
class FightWatch {
 public:
  // Denials within the window that make a fight.
  static constexpr int kFightDenials = 10;

  // `count` denials of the microphone at `now` (seconds of the program's clock).
  // A microphone without a UID is never counted.
  void denied(const std::optional<std::string>& uid, double now, int count);
  // Whether the denials of the last window, up to `now`, make a fight: ten or
  // more, the earliest before `now`.
  bool fighting(const std::optional<std::string>& uid, double now);

 private:
  struct Denials {
    double at;
    int count;
  };
  void prune(std::deque<Denials>& window, double now) const;

  // Per UID, the denials within the last window, oldest first.
  std::map<std::string, std::deque<Denials>> denials_;
};

}  // namespace hushgate

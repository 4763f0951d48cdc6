#include "engine/fight_watch.h"

#include "alerts/clock.h"

namespace hushgate {

void FightWatch::prune(std::deque<Denials>& window, double now) const {
  while (!window.empty() && !(now - window.front().at < BlinkWindow)) window.pop_front();
}

void FightWatch::denied(const std::optional<std::string>& uid, double now, int count) {
  if (!uid || count <= 0) return;
  std::deque<Denials>& window = denials_[*uid];
  prune(window, now);
  // One entry per moment: a walk's denials come at one clock reading.
  if (!window.empty() && window.back().at == now)
    window.back().count += count;
  else
    window.push_back({now, count});
}

bool FightWatch::fighting(const std::optional<std::string>& uid, double now) {
  if (!uid) return false;
  const auto it = denials_.find(*uid);
  if (it == denials_.end()) return false;
  prune(it->second, now);
  long total = 0;
  for (const Denials& denials : it->second) total += denials.count;
  // Unmutes that keep coming: enough of them, and not all at this one moment (a
  // burst the first walk found is one attempt, told as a denial).
  return total >= kFightDenials && !it->second.empty() && it->second.front().at < now;
}

}  // namespace hushgate

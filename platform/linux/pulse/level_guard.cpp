/*
 * Compares a source's channel volumes with the level the rule holds for its name and works out the
 * raw volumes that restore it. Nothing is sent from here: setBackSent and setBackAnswered keep
 * count of the writes, and while one is unanswered a differing snapshot only leaves a mark for
 * takeChangedMeanwhile.
 */
#include "platform/linux/pulse/level_guard.h"

#include <pulse/volume.h>

#include <algorithm>
#include <cmath>

namespace hushgate::pulse {

std::optional<std::vector<uint32_t>> LevelGuard::setBackFor(const SourceSnapshot& info) {
  const std::vector<float>* held = rule_.levelFor(info.name);
  if (held == nullptr || info.isMonitor || info.channelVolumes.empty()) return std::nullopt;
  if (LevelRule::matches(*held, level(info.channelVolumes))) return std::nullopt;
  // Tested after the match, so a snapshot that already shows the held level leaves no mark.
  if (inFlight_.contains(info.index)) {
    changedMeanwhile_.insert(info.index);
    return std::nullopt;
  }
  return rawVolumes(LevelRule::forChannels(*held, info.channelVolumes.size()));
}

bool LevelGuard::setBackAnswered(uint32_t index, bool accepted) {
  // The entry must go at zero, because contains() alone decides whether a set-back is in flight.
  if (auto it = inFlight_.find(index); it != inFlight_.end() && --it->second <= 0) inFlight_.erase(it);
  return accepted;
}

void LevelGuard::removed(uint32_t index) {
  inFlight_.erase(index);
  changedMeanwhile_.erase(index);
}

void LevelGuard::reset() {
  inFlight_.clear();
  changedMeanwhile_.clear();
}

std::vector<uint32_t> LevelGuard::rawVolumes(const std::vector<float>& level) {
  std::vector<uint32_t> raw;
  raw.reserve(level.size());
  for (float volume : level) {
    const double scaled = std::round(static_cast<double>(std::max(volume, 0.0f)) * PA_VOLUME_NORM);
    // Capped while still a double, as converting one beyond uint32_t's range is undefined.
    raw.push_back(static_cast<uint32_t>(std::min(scaled, static_cast<double>(PA_VOLUME_MAX))));
  }
  return raw;
}

std::vector<float> LevelGuard::level(const std::vector<uint32_t>& raw) {
  std::vector<float> volumes;
  volumes.reserve(raw.size());
  for (uint32_t volume : raw) volumes.push_back(static_cast<float>(static_cast<double>(volume) / PA_VOLUME_NORM));
  return volumes;
}

}  // namespace hushgate::pulse

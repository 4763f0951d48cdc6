#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace hushgatectl {

// What a short level meter on one source heard.
struct PeakReading {
  std::string source;
  // The highest level heard, 0..1 of full scale; absent when the source could
  // not be listened to (the reason in `error`).
  std::optional<float> peak;
  std::string error;
};

// Opens a level meter's stream (a peak-detect stream, which carries levels, not
// sound) on each source of the sound server at once and listens for `duration`
// from the first level each one delivers. A source may be slow to deliver: one
// resuming from suspend, a headset switching profile, a source the server
// feeds in blocks of more than a second; each gets up to `waitForData` from
// the moment its stream runs before it counts as giving no level at all.
// Other programs that show microphone use may show these streams while they run.
std::vector<PeakReading> listenForPeaks(const std::vector<std::string>& sources, std::chrono::milliseconds duration,
                                        std::chrono::milliseconds waitForData);

// A peak at or below this (-90 dBFS) is silence: below the quietest step of
// 16-bit sound, the finest a microphone in a desktop delivers.
constexpr float kSilenceCeiling = 3.1623e-5f;

}  // namespace hushgatectl

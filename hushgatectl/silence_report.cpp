#include "hushgatectl/silence_report.h"

#include <cmath>
#include <cstdio>

namespace hushgatectl {

const char* const kSilenceCheckNotice =
    "Checking each locked microphone: this briefly opens a level meter's stream (about half a second) on it, "
    "which other indicators of microphone use may show.";

bool isSilent(const PeakReading& reading) { return reading.peak && *reading.peak <= kSilenceCeiling; }

std::string describeReading(const std::string& microphone, const PeakReading& reading) {
  if (!reading.peak) return microphone + ": not checked (" + reading.error + ")";
  char level[64];
  if (*reading.peak <= 0.0f)
    std::snprintf(level, sizeof level, "peak %.6f, -inf dBFS", 0.0);
  else
    std::snprintf(level, sizeof level, "peak %.6f, %.1f dBFS", static_cast<double>(*reading.peak),
                  20.0 * std::log10(static_cast<double>(*reading.peak)));
  return microphone + (isSilent(reading) ? ": silent (" : ": NOT silent (") + level + ")";
}

}  // namespace hushgatectl

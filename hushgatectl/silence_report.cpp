#include "hushgatectl/silence_report.h"

#include <cmath>
#include <cstdio>

#include "hushgatectl/texts.h"

namespace hushgatectl {

// TRANSLATORS: said before hushgatectl check listens.
const char* const kSilenceCheckNotice = localizable(
    "Checking each locked microphone: this briefly opens a level meter's stream on it (about half a second once "
    "its sound comes in, up to 3 seconds before that), which other indicators of microphone use may show.");

bool isSilent(const PeakReading& reading) { return reading.peak && *reading.peak <= kSilenceCeiling; }

std::string describeReading(const std::string& microphone, const PeakReading& reading) {
  // TRANSLATORS: %@ is the microphone, then why it could not be checked.
  if (!reading.peak) return fill(localized("%@: not checked (%@)"), {microphone, reading.error});
  char level[64];
  if (*reading.peak <= 0.0f)
    std::snprintf(level, sizeof level, "peak %.6f, -inf dBFS", 0.0);
  else
    std::snprintf(level, sizeof level, "peak %.6f, %.1f dBFS", static_cast<double>(*reading.peak),
                  20.0 * std::log10(static_cast<double>(*reading.peak)));
  // TRANSLATORS: %@ is the microphone, then its level as "peak 0.000000, -inf dBFS".
  return fill(isSilent(reading) ? localized("%@: silent (%@)") : localized("%@: NOT silent (%@)"), {microphone, level});
}

}  // namespace hushgatectl

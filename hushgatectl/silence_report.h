#pragma once

#include <string>

#include "hushgatectl/silence_check.h"

namespace hushgatectl {

// Said before any meter opens.
extern const char* const kSilenceCheckNotice;

// Whether the reading proves silence: a level was heard and none above the ceiling.
bool isSilent(const PeakReading& reading);

// "Studio Mic: silent (peak 0.000000, -inf dBFS)", "Desk: NOT silent (peak
// 0.501187, -6.0 dBFS)", or why it could not be told.
std::string describeReading(const std::string& microphone, const PeakReading& reading);

}  // namespace hushgatectl

#pragma once

#include <string>
#include <vector>

namespace hushgate::guardian {

// Mutes sources by name on the sound server the environment names (PulseAudio,
// or PipeWire through pipewire-pulse), as a client of its own. Gives up once
// `timeoutMs` have passed without an answer. Returns the sources it muted.
std::vector<std::string> muteSources(const std::vector<std::string>& names, int timeoutMs);

}  // namespace hushgate::guardian

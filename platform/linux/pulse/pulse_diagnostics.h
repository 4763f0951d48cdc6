#pragma once

#include <pulse/context.h>

#include <cstdint>
#include <string>

namespace hushgate::pulse {

// The texts of the audio backend's diagnostics, as a reader of the journal
// needs them; each is written with one call where it happens.

// The server a context is connected to: "the sound server at unix:/run/user/1000/pulse/native".
std::string serverText(pa_context* context);
// Why a context failed, in libpulse's words.
std::string lossText(pa_context* context);
// A mute or unmute of a source that the server answered with a failure.
std::string refusalText(pa_context* context, uint32_t sourceIndex, bool mute);

}  // namespace hushgate::pulse

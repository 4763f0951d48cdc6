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
// A libpulse call whose request could not be sent: "pa_context_subscribe could not be sent: Connection terminated".
std::string notSentText(pa_context* context, const char* call);
// A request the server answered with a failure: "pa_context_subscribe failed: Access denied".
std::string failedText(pa_context* context, const char* call);

}  // namespace hushgate::pulse

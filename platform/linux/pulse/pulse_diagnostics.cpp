#include "platform/linux/pulse/pulse_diagnostics.h"

#include <pulse/error.h>

namespace hushgate::pulse {

std::string serverText(pa_context* context) {
  const char* server = pa_context_get_server(context);
  return std::string("the sound server at ") + (server != nullptr ? server : "(unknown)");
}

std::string lossText(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

std::string refusalText(pa_context* context, uint32_t sourceIndex, bool mute) {
  return std::string("the sound server refused to ") + (mute ? "mute" : "unmute") + " source #" +
         std::to_string(sourceIndex) + ": " + pa_strerror(pa_context_errno(context));
}

std::string notSentText(pa_context* context, const char* call) {
  return std::string(call) + " could not be sent: " + pa_strerror(pa_context_errno(context));
}

std::string failedText(pa_context* context, const char* call) {
  return std::string(call) + " failed: " + pa_strerror(pa_context_errno(context));
}

}  // namespace hushgate::pulse

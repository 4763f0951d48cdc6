// The floor for muting: a bare libpulse client that mutes every source the
// moment the server reports it, by index, without reading anything first, and
// every source listed the moment it connects (retrying every millisecond while
// the server is away). Measured beside the program, it shows how much of a
// leak is the server's own pipeline rather than the program's reaction.
//
//   soak_mute_on_appear SECONDS
//
// Runs for SECONDS, then prints one JSON line with how many sources it muted.

#include <cstdio>
#include <cstdlib>

#include "pulse_client.h"

namespace {

struct Muter {
  long muted = 0;
};

void sourceEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* userdata) {
  if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) return;
  pa_operation* operation = pa_context_set_source_mute_by_index(context, index, 1, nullptr, nullptr);
  if (operation != nullptr) {
    ++static_cast<Muter*>(userdata)->muted;
    pa_operation_unref(operation);
  }
}

void listed(pa_context* context, const pa_source_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr) return;
  pa_operation* operation = pa_context_set_source_mute_by_index(context, info->index, 1, nullptr, nullptr);
  if (operation != nullptr) {
    ++static_cast<Muter*>(userdata)->muted;
    pa_operation_unref(operation);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SECONDS\n", argv[0]);
    return 2;
  }
  const double until = pulse_client::now() + std::atof(argv[1]);
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pulse_client::connectWithRetry(loop, "soak-mute-on-appear", until);
  if (context == nullptr) {
    std::printf("{\"error\": \"no server\"}\n");
    return 1;
  }
  Muter muter;
  pa_context_set_subscribe_callback(context, sourceEvent, &muter);
  pa_operation* subscribed = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr);
  pulse_client::await(loop, pa_context_get_source_info_list(context, listed, &muter), until);
  pulse_client::await(loop, subscribed, until);
  // Ready: the caller may plug sources from now on.
  std::printf("{\"ready\": true}\n");
  std::fflush(stdout);
  pulse_client::iterateUntil(loop, until, [] { return false; });
  std::printf("{\"muted\": %ld}\n", muter.muted);
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return 0;
}

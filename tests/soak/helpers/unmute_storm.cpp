// Unmutes one source as fast as the server acknowledges: each request is sent
// the moment the previous one is answered, for a fixed time. Prints one JSON
// line: how many unmutes were acknowledged and how many failed.
//
//   soak_unmute_storm SOURCE SECONDS

#include <cstdio>
#include <cstdlib>
#include <string>

#include "soak_pulse.h"

namespace {

struct Storm {
  pa_context* context = nullptr;
  std::string source;
  double until = 0;
  long acknowledged = 0;
  long failed = 0;
  bool inFlight = false;
};

void send(Storm& storm);

void answered(pa_context*, int success, void* userdata) {
  Storm& storm = *static_cast<Storm*>(userdata);
  storm.inFlight = false;
  if (success) {
    ++storm.acknowledged;
  } else {
    ++storm.failed;
  }
  if (soak::now() < storm.until) send(storm);
}

void send(Storm& storm) {
  pa_operation* operation =
      pa_context_set_source_mute_by_name(storm.context, storm.source.c_str(), 0, answered, &storm);
  if (operation == nullptr) {
    ++storm.failed;
    return;
  }
  storm.inFlight = true;
  pa_operation_unref(operation);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE SECONDS\n", argv[0]);
    return 2;
  }
  pa_mainloop* loop = pa_mainloop_new();
  Storm storm;
  storm.source = argv[1];
  const double seconds = std::atof(argv[2]);
  storm.context = soak::connectWithRetry(loop, "soak-unmute-storm", soak::now() + 10);
  if (storm.context == nullptr) {
    std::printf("{\"error\": \"no server\"}\n");
    return 1;
  }
  const double started = soak::now();
  storm.until = started + seconds;
  send(storm);
  soak::iterateUntil(loop, storm.until + 5, [&] { return !storm.inFlight; });
  const double ended = soak::now();
  std::printf("{\"acknowledged\": %ld, \"failed\": %ld, \"started\": %.6f, \"ended\": %.6f}\n", storm.acknowledged,
              storm.failed, started, ended);
  pa_context_disconnect(storm.context);
  pa_context_unref(storm.context);
  pa_mainloop_free(loop);
  return storm.inFlight ? 1 : 0;
}

// Unmutes one source as fast as the server acknowledges: each request is sent
// the moment the previous one is answered, for a fixed time. Prints one JSON
// line: how many unmutes were acknowledged and how many failed.
//
//   soak_unmute_storm SOURCE SECONDS [WAIT [COUNT]]
//
// With WAIT the source need not exist yet: the requests the server refuses
// meanwhile are sent again at once, for up to WAIT seconds, and the storm's
// SECONDS count from its first acknowledged unmute. The helper first prints
// {"connected": true} once the server answers, so a script can load the source
// knowing the storm is already under way. A WAIT of 0 waits for nothing. With
// COUNT the storm ends once that many unmutes were answered.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pulse_client.h"

namespace {

struct Storm {
  pa_context* context = nullptr;
  std::string source;
  double seconds = 0;
  double until = 0;
  bool waitsForSource = false;
  double first = 0;
  long acknowledged = 0;
  long failed = 0;
  long count = -1;  // no limit
  bool inFlight = false;
};

void send(Storm& storm);

void answered(pa_context*, int success, void* userdata) {
  Storm& storm = *static_cast<Storm*>(userdata);
  storm.inFlight = false;
  if (success) {
    if (storm.acknowledged == 0) {
      storm.first = pulse_client::now();
      if (storm.waitsForSource) storm.until = storm.first + storm.seconds;
    }
    ++storm.acknowledged;
  } else {
    ++storm.failed;
  }
  const bool counted = storm.count >= 0 && storm.acknowledged + storm.failed >= storm.count;
  if (!counted && pulse_client::now() < storm.until) send(storm);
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
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s SOURCE SECONDS [WAIT [COUNT]]\n", argv[0]);
    return 2;
  }
  pa_mainloop* loop = pa_mainloop_new();
  Storm storm;
  storm.source = argv[1];
  storm.seconds = std::atof(argv[2]);
  storm.waitsForSource = argc >= 4 && std::atof(argv[3]) > 0;
  const double wait = storm.waitsForSource ? std::atof(argv[3]) : 0;
  if (argc == 5) storm.count = std::atol(argv[4]);
  storm.context = pulse_client::connectWithRetry(loop, "soak-unmute-storm", pulse_client::now() + 10);
  if (storm.context == nullptr) {
    std::printf("{\"error\": \"no server\"}\n");
    return 1;
  }
  if (storm.waitsForSource) {
    std::printf("{\"connected\": true}\n");
    std::fflush(stdout);
  }
  const double started = pulse_client::now();
  storm.until = started + (storm.waitsForSource ? wait : storm.seconds);
  send(storm);
  // The storm's end moves out once the source is there; the loop follows it.
  pulse_client::iterateUntil(loop, started + wait + storm.seconds + 5, [&] { return !storm.inFlight; });
  const double ended = pulse_client::now();
  std::printf("{\"acknowledged\": %ld, \"failed\": %ld, \"started\": %.6f, \"first\": %.6f, \"ended\": %.6f}\n",
              storm.acknowledged, storm.failed, started, storm.first, ended);
  pa_context_disconnect(storm.context);
  pa_context_unref(storm.context);
  pa_mainloop_free(loop);
  return storm.inFlight ? 1 : 0;
}

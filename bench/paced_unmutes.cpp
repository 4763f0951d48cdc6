// Another client fighting a lock at a steady pace: unmutes each named source
// RATE times a second for SECONDS, on a clock of its own, whatever the server
// or anyone else does meanwhile. Requests are not held back for answers (a
// real fighter does not wait either); at most one unmute per source is in
// flight, so a slow server sees the pace drop rather than a growing queue.
//
//   paced_unmutes RATE SECONDS SOURCE...
//
// Prints "ready" once connected, then at the end one JSON line: the unmutes
// sent, answered, refused, and those skipped because the last was still in
// flight.
#include <pulse/pulseaudio.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Source {
  std::string name;
  bool inFlight = false;
};

struct Pace {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  std::vector<Source> sources;
  pa_usec_t period = 0;
  pa_usec_t next = 0;
  pa_usec_t until = 0;
  long sent = 0;
  long answered = 0;
  long refused = 0;
  long skipped = 0;
  int inFlight = 0;
  bool connected = false;
  bool failed = false;
};

pa_usec_t monotonicUsec() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<pa_usec_t>(t.tv_sec) * 1000000 + static_cast<pa_usec_t>(t.tv_nsec) / 1000;
}

struct Request {
  Pace* pace;
  Source* source;
};

void onAnswer(pa_context*, int success, void* data) {
  auto* request = static_cast<Request*>(data);
  Pace& pace = *request->pace;
  request->source->inFlight = false;
  --pace.inFlight;
  if (success)
    ++pace.answered;
  else
    ++pace.refused;
  delete request;
}

void tick(Pace& pace) {
  for (Source& source : pace.sources) {
    if (source.inFlight) {
      ++pace.skipped;
      continue;
    }
    auto* request = new Request{&pace, &source};
    pa_operation* op = pa_context_set_source_mute_by_name(pace.context, source.name.c_str(), 0, onAnswer, request);
    if (op == nullptr) {
      delete request;
      ++pace.refused;
      continue;
    }
    pa_operation_unref(op);
    source.inFlight = true;
    ++pace.inFlight;
    ++pace.sent;
  }
}

void onState(pa_context* c, void* data) {
  auto& pace = *static_cast<Pace*>(data);
  const pa_context_state_t state = pa_context_get_state(c);
  if (state == PA_CONTEXT_READY) pace.connected = true;
  if (!PA_CONTEXT_IS_GOOD(state)) pace.failed = true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s RATE SECONDS SOURCE...\n", argv[0]);
    return 2;
  }
  const double rate = std::atof(argv[1]);
  const double seconds = std::atof(argv[2]);
  if (rate <= 0 || seconds <= 0) return 2;
  Pace pace;
  for (int i = 3; i < argc; ++i) pace.sources.push_back(Source{argv[i]});
  pace.period = static_cast<pa_usec_t>(1e6 / rate);
  pace.loop = pa_mainloop_new();
  pace.context = pa_context_new(pa_mainloop_get_api(pace.loop), "paced-unmutes");
  pa_context_set_state_callback(pace.context, onState, &pace);
  if (pa_context_connect(pace.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return 1;
  while (!pace.connected && !pace.failed) pa_mainloop_iterate(pace.loop, 1, nullptr);
  if (pace.failed) {
    std::printf("{\"error\": \"no server\"}\n");
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  pace.next = monotonicUsec();
  pace.until = pace.next + static_cast<pa_usec_t>(seconds * 1e6);
  for (;;) {
    const pa_usec_t now = monotonicUsec();
    if (now >= pace.until) break;
    if (now >= pace.next) {
      tick(pace);
      // A late tick is not made up for: the pace is a ceiling.
      pace.next += pace.period;
      if (pace.next < now) pace.next = now + pace.period;
      continue;
    }
    const pa_usec_t wait = pace.next - now;
    if (pa_mainloop_prepare(pace.loop, static_cast<int>(wait)) < 0 || pa_mainloop_poll(pace.loop) < 0 ||
        pa_mainloop_dispatch(pace.loop) < 0)
      return 1;
  }
  // The answers still on their way.
  const pa_usec_t drain = monotonicUsec() + 5000000;
  while (pace.inFlight > 0 && monotonicUsec() < drain) {
    if (pa_mainloop_prepare(pace.loop, 1000) < 0 || pa_mainloop_poll(pace.loop) < 0 ||
        pa_mainloop_dispatch(pace.loop) < 0)
      break;
  }
  std::printf("{\"sent\": %ld, \"answered\": %ld, \"refused\": %ld, \"skipped\": %ld}\n", pace.sent, pace.answered,
              pace.refused, pace.skipped);
  pa_context_disconnect(pace.context);
  pa_context_unref(pace.context);
  pa_mainloop_free(pace.loop);
  return 0;
}

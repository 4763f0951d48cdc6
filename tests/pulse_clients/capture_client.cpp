// A capture client for tests: one libpulse client with any number of
// level-meter streams (peak detect, as volume controls open them) and plain
// recording streams on one source. Prints "ready" once every stream records,
// then runs until SIGTERM or SIGINT.
//
//   capture_client --device=SOURCE [--peak=N] [--record=N] [--name=APPLICATION]
#include <pulse/mainloop-signal.h>
#include <pulse/mainloop.h>
#include <pulse/pulseaudio.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pulse_client.h"

namespace {

// Opens the requested streams on one connection and discards what they deliver, so that the source
// simply has clients recording from it. main parses the options, connects and opens the streams,
// then leaves control to the libpulse main loop, whose callbacks all receive the same Client.
// Signals and failures both end the run through pa_mainloop_quit, and the value given there
// becomes the exit status.
struct Client {
  pa_mainloop* mainloop = nullptr;
  pa_context* context = nullptr;
  std::string device;
  std::string name = "capture_client";
  int peakStreams = 0;
  int recordStreams = 0;
  int ready = 0;
  std::vector<pa_stream*> streams;
};

// Only asks the loop to stop, so callers still return normally and main does the cleanup. It also
// works from openStreams, before the loop runs: pa_mainloop_run then returns at once with 1.
void fail(Client& client, const char* what) {
  std::fprintf(stderr, "capture_client: %s: %s\n", what, pa_strerror(pa_context_errno(client.context)));
  pa_mainloop_quit(client.mainloop, 1);
}

void onRead(pa_stream* stream, size_t, void*) {
  const void* data = nullptr;
  size_t length = 0;
  while (pa_stream_readable_size(stream) > 0) {
    // A length of 0 means the buffer is empty, and then nothing may be dropped. A hole has null
    // data but a length above 0, and it must be dropped like real data or the loop would not
    // advance.
    if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) return;
    pa_stream_drop(stream);
  }
}

void onStreamState(pa_stream* stream, void* data) {
  Client& client = *static_cast<Client*>(data);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      // openStreams has filled the vector before the loop dispatches any stream state, so its size
      // is final here. With --peak=2 --record=1 the third ready stream prints the line.
      if (++client.ready == static_cast<int>(client.streams.size())) {
        std::puts("ready");
        // Stdout is fully buffered on a pipe; without the flush a waiting test would not see the
        // line while the client runs.
        std::fflush(stdout);
      }
      break;
    case PA_STREAM_FAILED:
      fail(client, "stream failed");
      break;
    default:
      break;
  }
}

void openStream(Client& client, bool peak) {
  // What a level meter asks for: one float channel at a low rate, each
  // fragment one value, peaks rather than samples.
  const pa_sample_spec meter{PA_SAMPLE_FLOAT32LE, 25, 1};
  const pa_sample_spec recording{PA_SAMPLE_S16LE, 44100, 2};
  pa_stream* stream =
      pa_stream_new(client.context, peak ? "Peak detect" : "Recording", peak ? &meter : &recording, nullptr);
  if (stream == nullptr) return fail(client, "pa_stream_new");
  // Stored before connecting, so main also releases a stream whose connect fails.
  client.streams.push_back(stream);
  pa_stream_set_state_callback(stream, &onStreamState, &client);
  pa_stream_set_read_callback(stream, &onRead, &client);
  pa_buffer_attr attr;
  std::memset(&attr, 0, sizeof attr);
  attr.maxlength = static_cast<uint32_t>(-1);
  // A meter fragment is one 4-byte float, which at 25 Hz is one value every 40 ms. The value -1
  // leaves the size to the server.
  attr.fragsize = peak ? sizeof(float) : static_cast<uint32_t>(-1);
  // Only the meters are pinned to their source; the server may move a recording stream to another
  // one.
  const auto flags =
      peak ? static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY)
           : PA_STREAM_NOFLAGS;
  if (pa_stream_connect_record(stream, client.device.c_str(), &attr, flags) < 0) fail(client, "connect_record");
}

void openStreams(Client& client) {
  for (int i = 0; i < client.peakStreams; ++i) openStream(client, true);
  for (int i = 0; i < client.recordStreams; ++i) openStream(client, false);
  // With no streams no state callback will ever announce readiness, so it is done here. Counts
  // that are zero, negative or not numeric end up here too.
  if (client.streams.empty()) {
    std::puts("ready");
    std::fflush(stdout);
  }
}

// A connection lost once the streams are open ends the client.
void onContextState(pa_context* context, void* data) {
  Client& client = *static_cast<Client*>(data);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      fail(client, "connection");
      break;
    default:
      break;
  }
}

// libpulse calls this from the main loop rather than inside the signal handler, so ordinary calls
// are allowed.
void onSignal(pa_mainloop_api*, pa_signal_event*, int, void* data) {
  pa_mainloop_quit(static_cast<Client*>(data)->mainloop, 0);
}

bool option(const char* arg, const char* name, std::string& value) {
  const size_t length = std::strlen(name);
  // The character after the name must be '=': "--peak=3" matches "--peak" because arg[6] is '='
  // and yields "3", while "--peaks=3" has 's' there and is refused. An argument equal to the name
  // ends at arg[length], so the read stays in bounds.
  if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
  value = arg + length + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Client client;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (option(argv[i], "--device", value)) {
      client.device = value;
    } else if (option(argv[i], "--peak", value)) {
      client.peakStreams = std::atoi(value.c_str());
    } else if (option(argv[i], "--record", value)) {
      client.recordStreams = std::atoi(value.c_str());
    } else if (option(argv[i], "--name", value)) {
      client.name = value;
    } else {
      std::fprintf(stderr, "usage: capture_client --device=SOURCE [--peak=N] [--record=N] [--name=APPLICATION]\n");
      return 2;
    }
  }
  if (client.device.empty()) {
    std::fprintf(stderr, "capture_client: --device is required\n");
    return 2;
  }
  client.mainloop = pa_mainloop_new();
  pa_mainloop_api* api = pa_mainloop_get_api(client.mainloop);
  pa_signal_init(api);
  pa_signal_new(SIGTERM, &onSignal, &client);
  pa_signal_new(SIGINT, &onSignal, &client);
  client.context = pulse_client::connectWithRetry(client.mainloop, client.name.c_str(), pulse_client::now() + 10);
  if (client.context == nullptr) {
    std::fprintf(stderr, "capture_client: connection: the server did not answer\n");
    return 1;
  }
  pa_context_set_state_callback(client.context, &onContextState, &client);
  openStreams(client);
  int result = 0;
  pa_mainloop_run(client.mainloop, &result);
  // Released from the inside out: streams before their context, and the context and signal events
  // before the main loop they are registered with.
  for (pa_stream* stream : client.streams) {
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
  pa_context_disconnect(client.context);
  pa_context_unref(client.context);
  pa_signal_done();
  pa_mainloop_free(client.mainloop);
  return result;
}

// Records a fixed length of audio from one source and counts the audible
// milliseconds in it. It connects the moment the server answers (retrying
// every millisecond) and opens its stream the moment the source is listed, so
// whatever the source carries from its first moments is captured. The length
// is counted in samples received, never in wall time: no tail is lost.
//
//   soak_audible_recorder SOURCE SECONDS [WAIT_SECONDS]
//
// Prints one JSON line: the audible milliseconds (1 ms windows whose RMS is
// above 1% of full scale), the samples that are not silence (a muted source
// sends zeros: under a storm of unmutes every window may hold a few), the first audible window, the audible spans, and
// when the server answered, the source was seen and the stream started.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pulse_client.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFramesPerWindow = kRate / 1000;
constexpr double kAudibleRms = 0.01 * 32768.0;

struct Recording {
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::string source;
  size_t wanted = 0;
  std::vector<int16_t> samples;
  size_t holeFrames = 0;
  double answered = 0;
  double seen = 0;
  double started = 0;
  std::string error;
  bool done() const { return !error.empty() || (stream != nullptr && samples.size() >= wanted); }
};

void streamState(pa_stream* stream, void* userdata) {
  Recording& recording = *static_cast<Recording*>(userdata);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_READY && recording.started == 0) recording.started = pulse_client::now();
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
    recording.error = std::string("stream ended: ") + pa_strerror(pa_context_errno(recording.context));
}

void readable(pa_stream* stream, size_t, void* userdata) {
  Recording& recording = *static_cast<Recording*>(userdata);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
    const size_t frames = bytes / sizeof(int16_t);
    if (data == nullptr) {
      // A hole: the server skipped ahead. Counted as silence, and reported.
      recording.holeFrames += frames;
      recording.samples.insert(recording.samples.end(), frames, 0);
    } else {
      const auto* first = static_cast<const int16_t*>(data);
      recording.samples.insert(recording.samples.end(), first, first + frames);
    }
    pa_stream_drop(stream);
  }
}

void startStream(Recording& recording) {
  if (recording.stream != nullptr) return;
  recording.seen = pulse_client::now();
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
  recording.stream = pa_stream_new(recording.context, "soak-audible-recorder", &spec, nullptr);
  pa_stream_set_state_callback(recording.stream, streamState, &recording);
  pa_stream_set_read_callback(recording.stream, readable, &recording);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = kFramesPerWindow * sizeof(int16_t);
  // Never moved to another source: what is counted comes from this one.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(recording.stream, recording.source.c_str(), &attr, flags) < 0)
    recording.error = std::string("connect: ") + pa_strerror(pa_context_errno(recording.context));
}

void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  Recording& recording = *static_cast<Recording*>(userdata);
  if (eol == 0 && info != nullptr && recording.source == info->name) startStream(recording);
}

void sourceEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* userdata) {
  if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) return;
  pa_operation* operation = pa_context_get_source_info_by_index(context, index, sourceInfo, userdata);
  if (operation != nullptr) pa_operation_unref(operation);
}

void contextState(pa_context* context, void* userdata) {
  Recording& recording = *static_cast<Recording*>(userdata);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && recording.error.empty())
    recording.error = "the server went away";
}

std::string spans(const std::vector<bool>& audible) {
  std::string out = "[";
  size_t listed = 0;
  for (size_t i = 0; i < audible.size();) {
    if (!audible[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < audible.size() && audible[end]) ++end;
    if (listed++ < 20) out += (out.size() > 1 ? ", [" : "[") + std::to_string(i) + ", " + std::to_string(end) + "]";
    i = end;
  }
  return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s SOURCE SECONDS [WAIT_SECONDS]\n", argv[0]);
    return 2;
  }
  Recording recording;
  recording.source = argv[1];
  recording.wanted = static_cast<size_t>(std::atof(argv[2]) * kRate);
  const double waitSeconds = argc == 4 ? std::atof(argv[3]) : 20.0;
  const double deadline = pulse_client::now() + waitSeconds;
  pa_mainloop* loop = pa_mainloop_new();
  recording.context = pulse_client::connectWithRetry(loop, "soak-audible-recorder", deadline);
  if (recording.context == nullptr) {
    std::printf("{\"error\": \"the server never answered\"}\n");
    return 1;
  }
  recording.answered = pulse_client::now();
  pa_context_set_state_callback(recording.context, contextState, &recording);
  pa_context_set_subscribe_callback(recording.context, sourceEvent, &recording);
  pa_operation* subscribed = pa_context_subscribe(recording.context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr);
  if (subscribed != nullptr) pa_operation_unref(subscribed);
  pa_operation* listed =
      pa_context_get_source_info_by_name(recording.context, recording.source.c_str(), sourceInfo, &recording);
  if (listed != nullptr) pa_operation_unref(listed);

  const bool finished = pulse_client::iterateUntil(loop, deadline + std::atof(argv[2]) + 10, [&] {
    return recording.done() || (recording.stream == nullptr && pulse_client::now() > deadline);
  });
  if (recording.stream == nullptr && recording.error.empty()) recording.error = "the source never appeared";
  if (!finished && recording.error.empty()) recording.error = "timed out recording";

  const size_t frames = std::min(recording.samples.size(), recording.wanted);
  std::vector<bool> audible(frames / kFramesPerWindow);
  long audibleMs = 0;
  long firstAudible = -1;
  long soundingSamples = 0;
  for (size_t i = 0; i < frames; ++i)
    if (recording.samples[i] != 0) ++soundingSamples;
  for (size_t w = 0; w < audible.size(); ++w) {
    double sum = 0;
    for (int i = 0; i < kFramesPerWindow; ++i) {
      const double s = recording.samples[w * kFramesPerWindow + i];
      sum += s * s;
    }
    audible[w] = std::sqrt(sum / kFramesPerWindow) > kAudibleRms;
    if (audible[w]) {
      ++audibleMs;
      if (firstAudible < 0) firstAudible = static_cast<long>(w);
    }
  }
  std::printf(
      "{\"audible_ms\": %ld, \"sounding_samples\": %ld, \"recorded_ms\": %zu, \"first_audible_ms\": %ld, \"spans\": "
      "%s, \"hole_ms\": %zu, "
      "\"answered\": %.6f, \"seen\": %.6f, \"started\": %.6f, \"error\": %s}\n",
      audibleMs, soundingSamples, audible.size(), firstAudible, spans(audible).c_str(),
      recording.holeFrames / kFramesPerWindow, recording.answered, recording.seen, recording.started,
      recording.error.empty() ? "null" : pulse_client::quoted(recording.error).c_str());
  if (recording.stream != nullptr) {
    pa_stream_disconnect(recording.stream);
    pa_stream_unref(recording.stream);
  }
  pa_context_disconnect(recording.context);
  pa_context_unref(recording.context);
  pa_mainloop_free(loop);
  return recording.error.empty() ? 0 : 1;
}

/*
 * Measures the loudest level that each named sound source delivers over a given span, by recording
 * a peak-detect stream from each through the PulseAudio client API. One call blocks and runs a
 * private main loop on its own thread of control. Callbacks only record what happened: the context
 * becoming ready starts the streams, and stream events fill in each meter's times, peak or error.
 * The loop in the entry function then compares those records with the clock and decides when each
 * meter ends. A peak of zero therefore means silence was heard, while an empty peak with an error
 * means there was no answer.
 */
#include "hushgatectl/silence_check.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "hushgatectl/texts.h"

namespace hushgatectl {
namespace {

// How long the server may take to connect and start every meter.
constexpr auto kStartTimeout = std::chrono::seconds(10);
// The meter's rate: levels per second.
constexpr uint32_t kLevelsPerSecond = 100;

// The stream callbacks hold a raw pointer to this, so it must stay at one address until its stream
// is gone. `done` is final: once it is set, later levels no longer change the peak.
struct Meter {
  PeakReading reading;
  pa_stream* stream = nullptr;
  bool running = false;
  bool done = false;
  size_t levels = 0;
  pa_usec_t startedAt = 0;
  // When the first level came; the measure runs from there.
  std::optional<pa_usec_t> firstLevelAt;
};

struct Session {
  pa_mainloop* mainloop = nullptr;
  pa_context* context = nullptr;
  // Filled before the context connects and not resized afterwards. The list must be complete by
  // then, because finish() takes "all in this list are done" as the end of the run.
  std::vector<std::unique_ptr<Meter>> meters;
  // Both spans are in microseconds, the unit of pa_rtclock_now(), so they can be added to its
  // times directly.
  pa_usec_t duration = 0;
  pa_usec_t waitForData = 0;
  bool failed = false;
  std::string failure;
};

// Ends one meter, and the main loop with the last one. The first outcome stands, since a second
// call returns at once. An error discards any peak gathered so far, so a reading cut short cannot
// pass for a full measurement.
void finish(Session& session, Meter& meter, const std::string& error = {}) {
  if (meter.done) return;
  meter.done = true;
  if (!error.empty()) {
    meter.reading.peak.reset();
    meter.reading.error = error;
  }
  if (meter.stream != nullptr) pa_stream_disconnect(meter.stream);
  const bool all = std::all_of(session.meters.begin(), session.meters.end(),
                               [](const std::unique_ptr<Meter>& each) { return each->done; });
  if (all) pa_mainloop_quit(session.mainloop, 0);
}

// The context keeps only its latest error, so call this right after the failure, before another
// call on the same context.
std::string serverError(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

pa_usec_t toMicroseconds(std::chrono::milliseconds span) {
  return static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(span).count());
}

void onRead(pa_stream* stream, size_t, void* data) {
  auto* meter = static_cast<Meter*>(data);
  const void* samples = nullptr;
  size_t length = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &samples, &length) < 0) return;
    // Zero length means the buffer is empty, and nothing may be dropped then. A hole has a length
    // but null data, and must still be dropped below or the loop would meet it again.
    if (length == 0) break;
    // A hole in the stream (no data) is no level.
    if (samples != nullptr && !meter->done) {
      const auto* levels = static_cast<const float*>(samples);
      for (size_t i = 0; i < length / sizeof(float); ++i) {
        // Sign is ignored, so -0.5 counts as 0.5. Starting from 0.0 gives a source that sends only
        // zeros a peak of 0.0, not an empty one.
        const float level = std::fabs(levels[i]);
        // A meter's level is finite; anything else counts as full scale.
        meter->reading.peak = std::max(meter->reading.peak.value_or(0.0f), std::isfinite(level) ? level : 1.0f);
        ++meter->levels;
        if (!meter->firstLevelAt) meter->firstLevelAt = pa_rtclock_now();
      }
    }
    pa_stream_drop(stream);
  }
}

void startMeters(Session& session);

void onStreamState(pa_stream* stream, void* data) {
  auto* meter = static_cast<Meter*>(data);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      meter->running = true;
      meter->startedAt = pa_rtclock_now();
      break;
    case PA_STREAM_FAILED:
      meter->running = false;
      // Only noted here, as this callback has the meter but not the session. The next pass of the
      // loop in listenForPeaks sees the text and finishes the meter.
      meter->reading.error = serverError(pa_stream_get_context(stream));
      break;
    default:
      break;
  }
}

void onContextState(pa_context* context, void* data) {
  auto& session = *static_cast<Session*>(data);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      startMeters(session);
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      // Ends the wait for all meters at once; those not yet done get this reason as their error.
      session.failed = true;
      session.failure = serverError(context);
      pa_mainloop_quit(session.mainloop, 1);
      break;
    default:
      break;
  }
}

void startMeters(Session& session) {
  // One mono float per level at 100 a second, so a level covers 10 ms.
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kLevelsPerSecond, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  // Asks for fragments of a single level, so levels arrive as they are made and not in large
  // batches.
  attr.fragsize = sizeof(float);
  // Never moved to another source when this one goes: a level heard elsewhere
  // would say nothing of this one.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY |
                                                    PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
  for (const std::unique_ptr<Meter>& meter : session.meters) {
    meter->stream = pa_stream_new(session.context, "Silence check", &spec, nullptr);
    if (meter->stream == nullptr) {
      finish(session, *meter, serverError(session.context));
      continue;
    }
    pa_stream_set_state_callback(meter->stream, &onStreamState, meter.get());
    pa_stream_set_read_callback(meter->stream, &onRead, meter.get());
    if (pa_stream_connect_record(meter->stream, meter->reading.source.c_str(), &attr, flags) < 0)
      finish(session, *meter, serverError(session.context));
  }
}

}  // namespace

// Returns one reading per entry of `sources`, in the same order, duplicates included. The
// measuring time starts at each meter's first level, so a slow start does not shorten it.
std::vector<PeakReading> listenForPeaks(const std::vector<std::string>& sources, std::chrono::milliseconds duration,
                                        std::chrono::milliseconds waitForData) {
  std::vector<PeakReading> readings;
  if (sources.empty()) return readings;
  Session session;
  session.duration = toMicroseconds(duration);
  session.waitForData = toMicroseconds(waitForData);
  for (const std::string& source : sources) {
    session.meters.push_back(std::make_unique<Meter>());
    session.meters.back()->reading.source = source;
  }
  session.mainloop = pa_mainloop_new();
  pa_mainloop_api* api = pa_mainloop_get_api(session.mainloop);
  session.context = pa_context_new(api, "hushgatectl");
  pa_context_set_state_callback(session.context, &onContextState, &session);
  // No server is named, so the library's default applies, and the flag keeps it from launching one
  // that is not running.
  if (pa_context_connect(session.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    session.failed = true;
    session.failure = serverError(session.context);
  }
  // One deadline shared by all meters, counted from here, so connecting and starting the streams
  // together have 10 seconds.
  const pa_usec_t deadline =
      pa_rtclock_now() + static_cast<pa_usec_t>(std::chrono::microseconds(kStartTimeout).count());
  // One iteration at a time, so that each meter ends once it has listened for
  // its time, whatever the others do.
  while (!session.failed) {
    const pa_usec_t now = pa_rtclock_now();
    bool all = true;
    for (const std::unique_ptr<Meter>& meter : session.meters) {
      if (!meter->done && !meter->reading.error.empty()) finish(session, *meter, meter->reading.error);
      // With a duration of 2000 ms and a first level at 5.0 s, the meter ends on the first pass at
      // or after 7.0 s.
      if (!meter->done && meter->firstLevelAt && now >= *meter->firstLevelAt + session.duration)
        finish(session, *meter);
      // A muted source still sends its silence: no level at all is no answer.
      if (!meter->done && meter->running && !meter->firstLevelAt && now >= meter->startedAt + session.waitForData) {
        char waited[32];
        std::snprintf(waited, sizeof waited, "%.1f", static_cast<double>(now - meter->startedAt) / 1e6);
        // TRANSLATORS: %@ is how many seconds it waited, as "3.0".
        finish(session, *meter, fill(localized("no level came from the sound server in %@ s"), {waited}));
      }
      if (!meter->done && !meter->running && now >= deadline)
        finish(session, *meter, localized("the sound server did not start the meter"));
      all = all && meter->done;
    }
    if (all) break;
    // Woken at least every 20 ms to look at the clocks again.
    if (pa_mainloop_prepare(session.mainloop, 20000) < 0 || pa_mainloop_poll(session.mainloop) < 0 ||
        pa_mainloop_dispatch(session.mainloop) < 0)
      break;
  }
  for (const std::unique_ptr<Meter>& meter : session.meters) {
    // Meters that finished before the connection failed keep their result.
    if (session.failed && !meter->done) {
      meter->reading.peak.reset();
      // TRANSLATORS: %@ is the sound server's own reason.
      meter->reading.error = fill(localized("the sound server cannot be reached: %@"), {session.failure});
    }
    if (meter->stream != nullptr) pa_stream_unref(meter->stream);
    readings.push_back(meter->reading);
  }
  // Disconnecting can call onContextState once more, which uses the session and its main loop.
  // Both must still exist here, so the main loop is freed last; the readings are already copied
  // and stay unaffected.
  pa_context_disconnect(session.context);
  pa_context_unref(session.context);
  pa_mainloop_free(session.mainloop);
  return readings;
}

}  // namespace hushgatectl

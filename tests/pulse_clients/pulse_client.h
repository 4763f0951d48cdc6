#pragma once

// What the tests' small libpulse clients share: a clock that a driving Python script
// reads too (time.monotonic() is CLOCK_MONOTONIC), and a libpulse context on a
// plain mainloop that keeps retrying until the server answers, so a helper
// started while the server is down connects the moment it is back.

#include <pulse/pulseaudio.h>
#include <time.h>

#include <cstdio>
#include <string>

namespace pulse_client {

inline double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs the mainloop until `done` holds or the deadline passes; false on timeout.
template <typename Done>
bool iterateUntil(pa_mainloop* loop, double deadline, Done done) {
  while (!done()) {
    if (now() > deadline) return false;
    // Poll for at most a millisecond, so the deadline is kept while idle.
    if (pa_mainloop_prepare(loop, 1000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
      return false;
  }
  return true;
}

// A ready context, retried every millisecond until `deadline`; nullptr on timeout.
inline pa_context* connectWithRetry(pa_mainloop* loop, const char* clientName, double deadline) {
  while (now() < deadline) {
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), clientName);
    if (context == nullptr) return nullptr;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      bool settled = false;
      iterateUntil(loop, deadline, [&] {
        const pa_context_state_t state = pa_context_get_state(context);
        settled = state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        return settled;
      });
      if (pa_context_get_state(context) == PA_CONTEXT_READY) return context;
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  return nullptr;
}

// Waits for an operation's reply; false when the deadline passed first.
inline bool await(pa_mainloop* loop, pa_operation* operation, double deadline) {
  if (operation == nullptr) return false;
  const bool done =
      iterateUntil(loop, deadline, [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
  pa_operation_unref(operation);
  return done;
}

// A JSON string literal of any text (source names are plain, but errors are not).
inline std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace pulse_client

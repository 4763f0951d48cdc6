/*
 * Asks the sound server to mute the named sources and returns the names it confirmed. A private
 * main loop is driven by hand on the caller's thread, first until the connection is ready or has
 * failed, then until each request has its answer, both under one deadline. onMuted writes the
 * answers into Request objects that the pending operations point to.
 */
#include "hold_guardian/source_muter.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <time.h>

#include <memory>

namespace hushgate::guardian {
namespace {

struct Request {
  std::string name;
  bool answered = false;
  bool done = false;
};

void onMuted(pa_context*, int success, void* userdata) {
  auto* request = static_cast<Request*>(userdata);
  request->answered = true;
  request->done = success != 0;
}

// Monotonic, so a change of the wall clock neither stretches nor cuts the deadline.
long long nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

std::vector<std::string> muteSources(const std::vector<std::string>& names, int timeoutMs) {
  std::vector<std::string> muted;
  if (names.empty()) return muted;
  std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), &pa_mainloop_free);
  if (!loop) return muted;
  std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)> properties(pa_proplist_new(), &pa_proplist_free);
  pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "Hushgate hold guardian");
  pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ID, "io.hushgate.Hushgate");
  std::unique_ptr<pa_context, decltype(&pa_context_unref)> context(
      pa_context_new_with_proplist(pa_mainloop_get_api(loop.get()), "Hushgate hold guardian", properties.get()),
      &pa_context_unref);
  if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return muted;

  const long long deadline = nowMs() + timeoutMs;
  auto iterateUntil = [&](auto done) {
    while (!done() && nowMs() < deadline) {
      // The wait is in microseconds: a poll sleeps at most 50 ms, so the deadline is looked at
      // again even when nothing arrives.
      if (pa_mainloop_prepare(loop.get(), 50000) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
          pa_mainloop_dispatch(loop.get()) < 0)
        return false;
    }
    return done();
  };
  auto ready = [&] {
    const pa_context_state_t state = pa_context_get_state(context.get());
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  };
  if (!iterateUntil(ready) || pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
    pa_context_disconnect(context.get());
    return muted;
  }

  // All at once: each takes one round trip, and the deadline is shared.
  std::vector<Request> requests(names.size());
  // The callback gets a pointer to its element, so the vector has its full size beforehand and
  // must not grow.
  for (size_t i = 0; i < names.size(); ++i) {
    requests[i].name = names[i];
    pa_operation* operation =
        pa_context_set_source_mute_by_name(context.get(), names[i].c_str(), 1, onMuted, &requests[i]);
    // The context keeps its own reference to a pending operation. Without an operation no callback
    // comes, so the request counts as answered, but not as done.
    if (operation)
      pa_operation_unref(operation);
    else
      requests[i].answered = true;
  }
  // The result is not needed: after a timeout, the sources confirmed so far are still returned.
  iterateUntil([&] {
    for (const Request& request : requests)
      if (!request.answered) return false;
    return true;
  });
  for (const Request& request : requests)
    if (request.done) muted.push_back(request.name);
  // Cancels what is still pending while `requests`, which is destroyed before the context, is
  // alive.
  pa_context_disconnect(context.get());
  return muted;
}

}  // namespace hushgate::guardian

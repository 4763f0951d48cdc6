// Watches a set of sources from the moment the server answers (retrying every
// millisecond while it is away) until every one of them is listed and muted.
//
//   soak_await_muted TIMEOUT_SECONDS SOURCE...
//
// Prints one JSON line: when the server answered, when the last of the sources
// was first listed, when all were first seen muted together (null when not
// within the timeout), and each source's last known mute.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "pulse_client.h"

namespace {

// Keeps the mute state of the sources named on the command line in one Watch, which libpulse
// callbacks fill while main turns the loop. The initial listing and the subscription events both
// lead to sourceInfo, which passes each record to update; a removal puts its source back to
// unlisted. The wait ends when update stamps allMuted, the connection is lost or the deadline
// passes, and main then prints what the Watch holds.
struct Watch {
  std::map<std::string, int> muted;  // -1: not listed yet
  // A removal event carries only an index, and by then the source can no longer be queried, so its
  // name is remembered from the last record.
  std::map<uint32_t, std::string> names;
  double present = 0;
  double allMuted = 0;
  bool lost = false;

  void update(const pa_source_info& info) {
    const auto found = muted.find(info.name);
    if (found == muted.end()) return;
    names[info.index] = info.name;
    found->second = info.mute ? 1 : 0;
    bool allListed = true;
    bool all = true;
    for (const auto& [name, state] : muted) {
      allListed = allListed && state >= 0;
      all = all && state == 1;
    }
    // Both stamps are set once and kept, with 0 meaning not yet. While A is muted and B is still
    // at -1 neither is set; B listed unmuted sets present, and the change event that mutes B sets
    // allMuted.
    if (allListed && present == 0) present = pulse_client::now();
    if (all && allMuted == 0) allMuted = pulse_client::now();
  }
};

void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  if (eol == 0 && info != nullptr) static_cast<Watch*>(userdata)->update(*info);
}

void sourceEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* userdata) {
  Watch& watch = *static_cast<Watch*>(userdata);
  if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
    const auto name = watch.names.find(index);
    if (name != watch.names.end()) {
      // Back to -1, so a source that was muted when it vanished does not count toward allMuted
      // until it is listed again.
      watch.muted[name->second] = -1;
      watch.names.erase(name);
    }
    return;
  }
  // New and change events both query the source, because the event itself does not carry the mute.
  pa_operation* operation = pa_context_get_source_info_by_index(context, index, sourceInfo, userdata);
  if (operation != nullptr) pa_operation_unref(operation);
}

void contextState(pa_context* context, void* userdata) {
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) static_cast<Watch*>(userdata)->lost = true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TIMEOUT_SECONDS SOURCE...\n", argv[0]);
    return 2;
  }
  const double deadline = pulse_client::now() + std::atof(argv[1]);
  Watch watch;
  for (int i = 2; i < argc; ++i) watch.muted[argv[i]] = -1;
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pulse_client::connectWithRetry(loop, "soak-await-muted", deadline);
  if (context == nullptr) {
    std::printf("{\"error\": \"the server never answered\"}\n");
    return 1;
  }
  const double answered = pulse_client::now();
  pa_context_set_state_callback(context, contextState, &watch);
  pa_context_set_subscribe_callback(context, sourceEvent, &watch);
  // Subscribing before listing leaves no gap in which a source could appear unnoticed; one
  // reported by both is simply updated twice.
  pa_operation* subscribed = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr);
  if (subscribed != nullptr) pa_operation_unref(subscribed);
  pa_operation* listed = pa_context_get_source_info_list(context, sourceInfo, &watch);
  if (listed != nullptr) pa_operation_unref(listed);
  pulse_client::iterateUntil(loop, deadline, [&] { return watch.allMuted != 0 || watch.lost; });

  std::string states = "{";
  for (const auto& [name, state] : watch.muted) {
    if (states.size() > 1) states += ", ";
    states += pulse_client::quoted(name) + ": " + (state < 0 ? "null" : state ? "true" : "false");
  }
  states += "}";
  auto stamp = [](double t) { return t == 0 ? std::string("null") : std::to_string(t); };
  std::printf("{\"answered\": %.6f, \"present\": %s, \"muted\": %s, \"states\": %s, \"error\": %s}\n", answered,
              stamp(watch.present).c_str(), stamp(watch.allMuted).c_str(), states.c_str(),
              watch.lost ? "\"the server went away\"" : "null");
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  // Decided by allMuted alone: a timeout or a connection lost before that stamp gives 1.
  return watch.allMuted != 0 ? 0 : 1;
}

// The least a libpulse client can do to keep microphones muted, as the floor the
// program's figures are set beside: one single-threaded main loop that subscribes
// to source and source-output events, reads the one object an event names, and
// mutes a source it reads unmuted. No table, no main-thread hop, no diffing.
//
//   floor_watcher [--lock [--hop | --same-turn [--read-first]]] [--observe] [--streams-of SOURCE]
//
// --lock         mute every capture source (not a monitor) whenever it reads unmuted
// --hop          decide on a second thread, as a program whose logic runs on its own
//                main thread does: the source goes there and the mute comes back
//                (two thread wake-ups, nothing else)
// --same-turn    mute a capture source in the turn of its change event, without
//                reading it first: the least a pulse client can wait
// --read-first   with --same-turn, send a read of the source just ahead of the
//                mute, in the same turn: the least a pulse client can wait that
//                still learns whether its mute undid an unmute (change events
//                do not say what changed)
// --observe      print "change <index> <mute> <ns>" and "volume <index> <raw> <ns>"
//                (the first channel's) for each source change event, the
//                time stamped as the event arrives, the mute as read after it
// --streams-of   print "new <index> <ns>" when a recording stream appears, and
//                "stream <index> <ns>" once it is known to record from SOURCE with
//                a client (on PipeWire only a later change event names the source)
//
// Times are CLOCK_MONOTONIC nanoseconds, the clock Python's time.monotonic reads.
// "ready" is printed once the subscription is in place and, with --lock, every
// source has been read once. Ends on SIGTERM or SIGINT.
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>

namespace {

struct Watcher {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  bool lock = false;
  bool hop = false;
  bool sameTurn = false;
  bool readFirst = false;
  // Capture sources (not monitors) as listed or announced: a same-turn mute
  // needs to know a change is one of them without reading it.
  std::set<uint32_t> capture;
  int toMain[2] = {-1, -1};
  int toPulse[2] = {-1, -1};
  bool observe = false;
  std::string streamsOf;
  uint32_t streamsOfIndex = PA_INVALID_INDEX;
  std::set<uint32_t> reported;
  int pendingStartup = 0;
  bool ready = false;
};

int64_t now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void line(const char* kind, uint32_t index, int64_t stamp) {
  std::printf("%s %u %lld\n", kind, index, static_cast<long long>(stamp));
  std::fflush(stdout);
}

void unref(pa_operation* op) {
  if (op != nullptr) pa_operation_unref(op);
}

void startupStepDone(Watcher& w) {
  if (--w.pendingStartup > 0 || w.ready) return;
  w.ready = true;
  std::puts("ready");
  std::fflush(stdout);
}

void muteIfOpen(Watcher& w, const pa_source_info* info) {
  if (info->monitor_of_sink == PA_INVALID_INDEX) w.capture.insert(info->index);
  if (!w.lock || info->monitor_of_sink != PA_INVALID_INDEX || info->mute) return;
  if (w.hop) {
    [[maybe_unused]] const ssize_t sent = write(w.toMain[1], &info->index, sizeof info->index);
    return;
  }
  unref(pa_context_set_source_mute_by_index(w.context, info->index, 1, nullptr, nullptr));
}

// The second thread: every source it is given goes straight back to be muted.
void decide(Watcher* w) {
  uint32_t index = 0;
  while (read(w->toMain[0], &index, sizeof index) == static_cast<ssize_t>(sizeof index)) {
    [[maybe_unused]] const ssize_t sent = write(w->toPulse[1], &index, sizeof index);
  }
}

void onDecided(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* data) {
  auto& w = *static_cast<Watcher*>(data);
  uint32_t index = 0;
  if (read(fd, &index, sizeof index) == static_cast<ssize_t>(sizeof index))
    unref(pa_context_set_source_mute_by_index(w.context, index, 1, nullptr, nullptr));
}

struct ChangeRead {
  Watcher* watcher;
  int64_t stamp;
  // A read sent just ahead of a same-turn mute: the mute is on its way already.
  bool aheadOfMute = false;
};

void onChangedSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* read = static_cast<ChangeRead*>(data);
  if (eol != 0) {
    delete read;
    return;
  }
  // Ahead of a mute, the answer only tells what the mute undid; nothing here needs it.
  if (!read->aheadOfMute) muteIfOpen(*read->watcher, info);
  if (read->watcher->observe) {
    std::printf("change %u %d %lld\n", info->index, info->mute ? 1 : 0, static_cast<long long>(read->stamp));
    // The same event's volume, for the held level's figure.
    std::printf("volume %u %u %lld\n", info->index, info->volume.channels > 0 ? info->volume.values[0] : 0u,
                static_cast<long long>(read->stamp));
    std::fflush(stdout);
  }
}

void onListedSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto& w = *static_cast<Watcher*>(data);
  if (eol != 0) {
    startupStepDone(w);
    return;
  }
  muteIfOpen(w, info);
  if (!w.streamsOf.empty() && w.streamsOf == info->name) w.streamsOfIndex = info->index;
}

void onStream(pa_context*, const pa_source_output_info* info, int eol, void* data) {
  auto& w = *static_cast<Watcher*>(data);
  if (eol != 0) return;
  if (info->source == PA_INVALID_INDEX || info->source != w.streamsOfIndex) return;
  if (info->client == PA_INVALID_INDEX || info->corked) return;
  if (w.reported.insert(info->index).second) line("stream", info->index, now());
}

void onEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* data) {
  const int64_t stamp = now();
  auto& w = *static_cast<Watcher*>(data);
  const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
    w.capture.erase(index);
  } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
    if (w.lock && w.sameTurn && kind == PA_SUBSCRIPTION_EVENT_CHANGE && w.capture.contains(index)) {
      if (w.readFirst)
        unref(pa_context_get_source_info_by_index(c, index, onChangedSource, new ChangeRead{&w, stamp, true}));
      unref(pa_context_set_source_mute_by_index(c, index, 1, nullptr, nullptr));
      if (!w.observe) return;
    }
    if (w.lock || w.observe)
      unref(pa_context_get_source_info_by_index(c, index, onChangedSource, new ChangeRead{&w, stamp}));
    // A source made again under the watched name takes a new index.
    if (kind == PA_SUBSCRIPTION_EVENT_NEW && !w.streamsOf.empty())
      unref(pa_context_get_source_info_by_index(c, index, onListedSource, &w));
  } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT && !w.streamsOf.empty()) {
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
      w.reported.erase(index);
      return;
    }
    if (kind == PA_SUBSCRIPTION_EVENT_NEW) line("new", index, stamp);
    unref(pa_context_get_source_output_info(c, index, onStream, &w));
  }
}

void onSubscribed(pa_context*, int success, void* data) {
  auto& w = *static_cast<Watcher*>(data);
  if (!success) {
    std::fputs("floor_watcher: subscription refused\n", stderr);
    pa_mainloop_quit(w.loop, 1);
    return;
  }
  startupStepDone(w);
}

void onState(pa_context* c, void* data) {
  auto& w = *static_cast<Watcher*>(data);
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
      pa_context_set_subscribe_callback(c, onEvent, &w);
      w.pendingStartup = 2;
      unref(pa_context_subscribe(
          c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
          onSubscribed, &w));
      unref(pa_context_get_source_info_list(c, onListedSource, &w));
      break;
    }
    case PA_CONTEXT_FAILED:
      std::fprintf(stderr, "floor_watcher: %s\n", pa_strerror(pa_context_errno(c)));
      pa_mainloop_quit(w.loop, 1);
      break;
    default:
      break;
  }
}

void onSignal(pa_mainloop_api*, pa_signal_event*, int, void* data) {
  pa_mainloop_quit(static_cast<Watcher*>(data)->loop, 0);
}

}  // namespace

int main(int argc, char** argv) {
  Watcher w;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--lock") == 0) {
      w.lock = true;
    } else if (std::strcmp(argv[i], "--hop") == 0) {
      w.hop = true;
    } else if (std::strcmp(argv[i], "--same-turn") == 0) {
      w.sameTurn = true;
    } else if (std::strcmp(argv[i], "--read-first") == 0) {
      w.readFirst = true;
    } else if (std::strcmp(argv[i], "--observe") == 0) {
      w.observe = true;
    } else if (std::strcmp(argv[i], "--streams-of") == 0 && i + 1 < argc) {
      w.streamsOf = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--lock [--hop | --same-turn [--read-first]]] [--observe] [--streams-of SOURCE]\n",
                   argv[0]);
      return 2;
    }
  }
  w.loop = pa_mainloop_new();
  pa_mainloop_api* api = pa_mainloop_get_api(w.loop);
  pa_signal_init(api);
  pa_signal_new(SIGTERM, onSignal, &w);
  pa_signal_new(SIGINT, onSignal, &w);
  std::thread decider;
  if (w.hop) {
    if (pipe(w.toMain) != 0 || pipe(w.toPulse) != 0) return 1;
    api->io_new(api, w.toPulse[0], PA_IO_EVENT_INPUT, onDecided, &w);
    decider = std::thread(decide, &w);
  }
  w.context = pa_context_new(api, "floor_watcher");
  pa_context_set_state_callback(w.context, onState, &w);
  if (pa_context_connect(w.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::fprintf(stderr, "floor_watcher: %s\n", pa_strerror(pa_context_errno(w.context)));
    return 1;
  }
  int status = 0;
  pa_mainloop_run(w.loop, &status);
  pa_context_disconnect(w.context);
  pa_context_unref(w.context);
  pa_signal_done();
  pa_mainloop_free(w.loop);
  if (decider.joinable()) {
    close(w.toMain[1]);
    decider.join();
  }
  return status;
}

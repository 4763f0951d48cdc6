// Unloads one module and loads another in one burst: both requests are written
// to the server back to back on one connection before either answer is read,
// as a module reload, a flaky USB link or a card-profile switch does.
//
//   soak_module_swap unload-first|load-first INDEX MODULE [ARGUMENTS]
//
// load-first loads while the old module's source still exists, so the server
// must name the new source apart. Prints one JSON line with the new module's
// index (-1 when the load failed) and whether the unload succeeded.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pulse_client.h"

namespace {

struct Swap {
  long loaded = -2;
  int unloaded = -1;
};

void moduleLoaded(pa_context*, uint32_t index, void* userdata) {
  static_cast<Swap*>(userdata)->loaded = index == PA_INVALID_INDEX ? -1 : static_cast<long>(index);
}

void moduleUnloaded(pa_context*, int success, void* userdata) { static_cast<Swap*>(userdata)->unloaded = success; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5 || (std::strcmp(argv[1], "unload-first") != 0 && std::strcmp(argv[1], "load-first") != 0)) {
    std::fprintf(stderr, "usage: %s unload-first|load-first INDEX MODULE [ARGUMENTS]\n", argv[0]);
    return 2;
  }
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pulse_client::connectWithRetry(loop, "soak-module-swap", pulse_client::now() + 10);
  if (context == nullptr) {
    std::printf("{\"error\": \"no server\"}\n");
    return 1;
  }
  Swap swap;
  const auto index = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const char* arguments = argc == 5 ? argv[4] : "";
  pa_operation* first = nullptr;
  pa_operation* second = nullptr;
  if (std::strcmp(argv[1], "unload-first") == 0) {
    first = pa_context_unload_module(context, index, moduleUnloaded, &swap);
    second = pa_context_load_module(context, argv[3], arguments, moduleLoaded, &swap);
  } else {
    first = pa_context_load_module(context, argv[3], arguments, moduleLoaded, &swap);
    second = pa_context_unload_module(context, index, moduleUnloaded, &swap);
  }
  const double deadline = pulse_client::now() + 10;
  const bool answered = pulse_client::await(loop, first, deadline) && pulse_client::await(loop, second, deadline);
  std::printf("{\"loaded\": %ld, \"unloaded\": %s}\n", swap.loaded, swap.unloaded == 1 ? "true" : "false");
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return answered && swap.loaded >= 0 && swap.unloaded == 1 ? 0 : 1;
}

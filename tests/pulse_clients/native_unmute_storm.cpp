// Opens one node natively, over and over, at a fixed pace: every millisecond it
// sets the node's Props to unmuted and its soft mute off (soft volumes 1.0), as a
// PipeWire client fighting a lock would, for a fixed time. Prints one JSON line:
// how many writes it sent and how many the daemon refused.
//
//   soak_native_unmute_storm NODE_NAME SECONDS
//
// It waits up to five seconds for the node to be listed.
#include <pipewire/pipewire.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Storm {
  pw_main_loop* loop = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  pw_node* node = nullptr;
  spa_source* timer = nullptr;
  std::string name;
  double seconds = 0;
  int ticks = 0;
  long sent = 0;
  long refused = 0;
};

void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
  auto& storm = *static_cast<Storm*>(data);
  const char* name = props != nullptr ? spa_dict_lookup(props, PW_KEY_NODE_NAME) : nullptr;
  if (storm.node != nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || name == nullptr || storm.name != name)
    return;
  storm.node = static_cast<pw_node*>(pw_registry_bind(storm.registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
  storm.ticks = 0;
}

void onError(void* data, uint32_t id, int, int, const char*) {
  auto& storm = *static_cast<Storm*>(data);
  if (id == PW_ID_CORE) {
    pw_main_loop_quit(storm.loop);
    return;
  }
  ++storm.refused;
}

void onTick(void* data, uint64_t) {
  auto& storm = *static_cast<Storm*>(data);
  ++storm.ticks;
  if (storm.node == nullptr) {
    if (storm.ticks > 5000) pw_main_loop_quit(storm.loop);
    return;
  }
  if (storm.ticks > storm.seconds * 1000.0) {
    pw_main_loop_quit(storm.loop);
    return;
  }
  uint8_t buffer[256];
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, buffer, sizeof buffer);
  spa_pod_frame frame{};
  spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
  spa_pod_builder_prop(&builder, SPA_PROP_mute, 0);
  spa_pod_builder_bool(&builder, false);
  spa_pod_builder_prop(&builder, SPA_PROP_softMute, 0);
  spa_pod_builder_bool(&builder, false);
  const float volumes[] = {1.0F, 1.0F};
  spa_pod_builder_prop(&builder, SPA_PROP_softVolumes, 0);
  spa_pod_builder_array(&builder, sizeof(float), SPA_TYPE_Float, 2, volumes);
  const auto* pod = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
  pw_node_set_param(storm.node, SPA_PARAM_Props, 0, pod);
  ++storm.sent;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s NODE_NAME SECONDS\n", argv[0]);
    return 2;
  }
  pw_init(&argc, &argv);
  Storm storm;
  storm.name = argv[1];
  storm.seconds = std::atof(argv[2]);
  storm.loop = pw_main_loop_new(nullptr);
  pw_context* context = pw_context_new(pw_main_loop_get_loop(storm.loop), nullptr, 0);
  storm.core = pw_context_connect(context, nullptr, 0);
  if (storm.core == nullptr) {
    std::printf("{\"sent\": 0, \"refused\": 0, \"error\": \"no daemon\"}\n");
    return 1;
  }
  static const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = &onError;
    return events;
  }();
  static const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = &onGlobal;
    return events;
  }();
  spa_hook coreListener{};
  spa_hook registryListener{};
  pw_core_add_listener(storm.core, &coreListener, &coreEvents, &storm);
  storm.registry = pw_core_get_registry(storm.core, PW_VERSION_REGISTRY, 0);
  pw_registry_add_listener(storm.registry, &registryListener, &registryEvents, &storm);
  pw_loop* loop = pw_main_loop_get_loop(storm.loop);
  storm.timer = pw_loop_add_timer(loop, &onTick, &storm);
  timespec period{0, 1000000};
  pw_loop_update_timer(loop, storm.timer, &period, &period, false);
  pw_main_loop_run(storm.loop);
  std::printf("{\"sent\": %ld, \"refused\": %ld, \"found\": %s}\n", storm.sent, storm.refused,
              storm.node != nullptr ? "true" : "false");
  if (storm.node != nullptr) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(storm.node));
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(storm.registry));
  pw_core_disconnect(storm.core);
  pw_context_destroy(context);
  pw_main_loop_destroy(storm.loop);
  return 0;
}

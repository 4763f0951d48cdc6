// The least a native PipeWire client can do to keep microphones muted, as a floor
// for the program's figures on PipeWire: one single-threaded loop that binds every
// Audio/Source node, follows its Props and, in the turn of a Props event that shows
// `mute` or `softMute` false, sets it back to true. No table, no rule, no report.
//
//   native_floor
//
// "ready" is printed once every node known at start has given its Props. Ends on
// SIGTERM or SIGINT.
#include <pipewire/pipewire.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <string>

namespace {

struct Floor;

struct Node {
  Floor* floor = nullptr;
  pw_node* proxy = nullptr;
  spa_hook listener{};
  // Set by the first Props event that carries mute or softMute; checkReady waits for it.
  bool seen = false;
};

struct Floor {
  pw_main_loop* loop = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  spa_hook registryListener{};
  spa_hook coreListener{};
  // A list, because each node's address is given to its listener as data and its hook is linked
  // into the proxy: elements must not move when another node is added.
  std::list<Node> nodes;
  // The number pw_core_sync returned, by which onDone knows the answer to the start-up sync.
  int startSync = 0;
  bool listed = false;
  bool ready = false;
};

// Empty means the property is absent or not a boolean. That must stay distinct from false, which
// makes onParam write.
std::optional<bool> boolProp(const spa_pod* object, uint32_t key) {
  const spa_pod_prop* prop = spa_pod_find_prop(object, nullptr, key);
  bool value = false;
  if (prop == nullptr || spa_pod_get_bool(&prop->value, &value) < 0) return std::nullopt;
  return value;
}

// Called from both onParam and onDone, since either may complete the start. With two nodes listed
// and one seen it returns; the second node's Props then print the line. With no nodes, onDone
// alone is enough.
void checkReady(Floor& floor) {
  if (floor.ready || !floor.listed) return;
  for (const Node& node : floor.nodes)
    if (!node.seen) return;
  floor.ready = true;
  std::printf("ready\n");
  std::fflush(stdout);
}

void onParam(void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
  auto& node = *static_cast<Node*>(data);
  if (id != SPA_PARAM_Props || param == nullptr || !spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Props)) return;
  const std::optional<bool> mute = boolProp(param, SPA_PROP_mute);
  const std::optional<bool> softMute = boolProp(param, SPA_PROP_softMute);
  if (!mute && !softMute) return;
  // An empty optional does not equal false, so an absent property never counts as unmuted. An
  // event that shows true writes nothing, so the mute set here does not set off another.
  if (mute == false || softMute == false) {
    // Room for both properties: 16 bytes for the object's header and body, and 24 for each boolean
    // property with its padding, 64 in all.
    uint8_t buffer[128];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    spa_pod_frame frame{};
    spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    // Only what was reported false is written: mute true with softMute false sends softMute alone.
    if (mute == false) {
      spa_pod_builder_prop(&builder, SPA_PROP_mute, 0);
      spa_pod_builder_bool(&builder, true);
    }
    if (softMute == false) {
      spa_pod_builder_prop(&builder, SPA_PROP_softMute, 0);
      spa_pod_builder_bool(&builder, true);
    }
    pw_node_set_param(node.proxy, SPA_PARAM_Props, 0,
                      static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame)));
  }
  // Marked after the mute is sent, so "ready" cannot come before the request for a node found
  // open.
  node.seen = true;
  checkReady(*node.floor);
}

void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
  // The listener keeps a pointer to this table, so it must outlive the call; all nodes share it.
  static const pw_node_events events = [] {
    pw_node_events e{};
    e.version = PW_VERSION_NODE_EVENTS;
    e.param = &onParam;
    return e;
  }();
  auto& floor = *static_cast<Floor*>(data);
  if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
  const char* mediaClass = props != nullptr ? spa_dict_lookup(props, PW_KEY_MEDIA_CLASS) : nullptr;
  // Compares the first 12 characters only, so "Audio/Source/Virtual" matches too, while
  // "Audio/Sink" does not.
  if (mediaClass == nullptr || std::strncmp(mediaClass, "Audio/Source", 12) != 0) return;
  Node& node = floor.nodes.emplace_back();
  node.floor = &floor;
  node.proxy = static_cast<pw_node*>(pw_registry_bind(floor.registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
  pw_node_add_listener(node.proxy, &node.listener, &events, &node);
  uint32_t wanted[] = {SPA_PARAM_Props};
  // This subscription brings the current Props as well as later changes, so no separate read is
  // sent.
  pw_node_subscribe_params(node.proxy, wanted, 1);
}

void onDone(void* data, uint32_t id, int seq) {
  auto& floor = *static_cast<Floor*>(data);
  if (id != PW_ID_CORE || seq != floor.startSync) return;
  floor.listed = true;
  checkReady(floor);
}

// A signal handler gets no user data, so the loop is reached through this pointer, set before the
// handlers are installed.
Floor* running = nullptr;

void onSignal(int) {
  if (running != nullptr) pw_main_loop_quit(running->loop);
}

}  // namespace

int main(int argc, char** argv) {
  pw_init(&argc, &argv);
  Floor floor;
  floor.loop = pw_main_loop_new(nullptr);
  pw_context* context = pw_context_new(pw_main_loop_get_loop(floor.loop), nullptr, 0);
  floor.core = pw_context_connect(context, nullptr, 0);
  if (floor.core == nullptr) {
    std::fprintf(stderr, "native_floor: no PipeWire daemon answers\n");
    return 1;
  }
  static const pw_registry_events registryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = &onGlobal;
    return e;
  }();
  static const pw_core_events coreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = &onDone;
    return e;
  }();
  floor.registry = pw_core_get_registry(floor.core, PW_VERSION_REGISTRY, 0);
  pw_registry_add_listener(floor.registry, &floor.registryListener, &registryEvents, &floor);
  pw_core_add_listener(floor.core, &floor.coreListener, &coreEvents, &floor);
  // Sent after the registry is requested, so its answer follows the globals that already exist,
  // and onDone can take the list as complete.
  floor.startSync = pw_core_sync(floor.core, PW_ID_CORE, 0);
  running = &floor;
  std::signal(SIGTERM, &onSignal);
  std::signal(SIGINT, &onSignal);
  pw_main_loop_run(floor.loop);
  // Torn down in reverse order of creation: the proxies belong to the core's connection and have
  // to go before it.
  for (Node& node : floor.nodes) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(node.proxy));
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(floor.registry));
  pw_core_disconnect(floor.core);
  pw_context_destroy(context);
  pw_main_loop_destroy(floor.loop);
  return 0;
}

#include "tests/integration/support/own_native_client.h"

#include <pipewire/pipewire.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>

#include <cstring>

namespace hushgate::test {
namespace {

struct Session {
  pw_main_loop* loop = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  std::string name;
  uint32_t node = SPA_ID_INVALID;
  int listed = 0;
  int written = 0;
  bool failed = false;
};

void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
  auto& session = *static_cast<Session*>(data);
  const char* name = props != nullptr ? spa_dict_lookup(props, PW_KEY_NODE_NAME) : nullptr;
  if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && name != nullptr && session.name == name) session.node = id;
}

void onDone(void* data, uint32_t id, int seq) {
  auto& session = *static_cast<Session*>(data);
  if (id == PW_ID_CORE && (seq == session.listed || seq == session.written)) pw_main_loop_quit(session.loop);
}

void onError(void* data, uint32_t id, int, int, const char*) {
  auto& session = *static_cast<Session*>(data);
  if (id == PW_ID_CORE) {
    session.failed = true;
    pw_main_loop_quit(session.loop);
  }
}

}  // namespace

bool OwnNativeClient::setProps(const std::string& nodeName, std::optional<bool> mute, std::optional<bool> softMute) {
  pw_init(nullptr, nullptr);
  Session session;
  session.name = nodeName;
  session.loop = pw_main_loop_new(nullptr);
  pw_context* context = pw_context_new(pw_main_loop_get_loop(session.loop), nullptr, 0);
  session.core = context != nullptr ? pw_context_connect(context, nullptr, 0) : nullptr;
  bool done = false;
  if (session.core != nullptr) {
    static const pw_core_events coreEvents = [] {
      pw_core_events events{};
      events.version = PW_VERSION_CORE_EVENTS;
      events.done = &onDone;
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
    pw_core_add_listener(session.core, &coreListener, &coreEvents, &session);
    session.registry = pw_core_get_registry(session.core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(session.registry, &registryListener, &registryEvents, &session);
    session.listed = pw_core_sync(session.core, PW_ID_CORE, 0);
    pw_main_loop_run(session.loop);
    if (!session.failed && session.node != SPA_ID_INVALID) {
      auto* node = static_cast<pw_node*>(
          pw_registry_bind(session.registry, session.node, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
      uint8_t buffer[256];
      spa_pod_builder builder{};
      spa_pod_builder_init(&builder, buffer, sizeof buffer);
      spa_pod_frame frame{};
      spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
      if (mute) {
        spa_pod_builder_prop(&builder, SPA_PROP_mute, 0);
        spa_pod_builder_bool(&builder, *mute);
      }
      if (softMute) {
        spa_pod_builder_prop(&builder, SPA_PROP_softMute, 0);
        spa_pod_builder_bool(&builder, *softMute);
        const float volumes[] = {1.0F, 1.0F};
        spa_pod_builder_prop(&builder, SPA_PROP_softVolumes, 0);
        spa_pod_builder_array(&builder, sizeof(float), SPA_TYPE_Float, 2, volumes);
      }
      const auto* pod = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
      pw_node_set_param(node, SPA_PARAM_Props, 0, pod);
      session.written = pw_core_sync(session.core, PW_ID_CORE, 0);
      pw_main_loop_run(session.loop);
      done = !session.failed;
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(node));
    }
    spa_hook_remove(&registryListener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(session.registry));
    spa_hook_remove(&coreListener);
    pw_core_disconnect(session.core);
  }
  if (context != nullptr) pw_context_destroy(context);
  pw_main_loop_destroy(session.loop);
  return done;
}

}  // namespace hushgate::test

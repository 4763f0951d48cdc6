#include "tests/integration/support/own_native_client.h"

#include <pipewire/pipewire.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>

#include <cstring>
#include <functional>
#include <vector>

namespace hushgate::test {
namespace {

struct Session {
  pw_main_loop* loop = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  std::string name;
  std::string application;
  uint32_t node = SPA_ID_INVALID;
  std::vector<uint32_t> clients;
  std::vector<pw_proxy*> proxies;
  int listed = 0;
  int written = 0;
  bool failed = false;
};

void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
  auto& session = *static_cast<Session*>(data);
  const char* name = props != nullptr ? spa_dict_lookup(props, PW_KEY_NODE_NAME) : nullptr;
  if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && name != nullptr && session.name == name) session.node = id;
  const char* application = props != nullptr ? spa_dict_lookup(props, PW_KEY_APP_NAME) : nullptr;
  if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0 && application != nullptr && session.application == application)
    session.clients.push_back(id);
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

// Connects, lists the globals, and runs `act` once the node is found; true when
// the daemon answered what it sent.
bool withNode(Session& session, const std::function<void(Session&)>& act) {
  pw_init(nullptr, nullptr);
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
      act(session);
      session.written = pw_core_sync(session.core, PW_ID_CORE, 0);
      pw_main_loop_run(session.loop);
      done = !session.failed;
    }
    for (pw_proxy* proxy : session.proxies) pw_proxy_destroy(proxy);
    spa_hook_remove(&registryListener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(session.registry));
    spa_hook_remove(&coreListener);
    pw_core_disconnect(session.core);
  }
  if (context != nullptr) pw_context_destroy(context);
  pw_main_loop_destroy(session.loop);
  return done;
}

}  // namespace

bool OwnNativeClient::setProps(const std::string& nodeName, std::optional<bool> mute, std::optional<bool> softMute) {
  Session session;
  session.name = nodeName;
  return withNode(session, [&](Session& found) {
    auto* node =
        static_cast<pw_node*>(pw_registry_bind(found.registry, found.node, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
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
    // Destroyed after the sync that follows: the write goes out first.
    found.proxies.push_back(reinterpret_cast<pw_proxy*>(node));
  });
}

bool OwnNativeClient::giveRights(const std::string& applicationName, const std::string& nodeName) {
  Session session;
  session.name = nodeName;
  session.application = applicationName;
  bool any = false;
  const bool done = withNode(session, [&](Session& found) {
    for (uint32_t id : found.clients) {
      auto* client =
          static_cast<pw_client*>(pw_registry_bind(found.registry, id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0));
      const pw_permission all = PW_PERMISSION_INIT(found.node, PW_PERM_ALL);
      pw_client_update_permissions(client, 1, &all);
      found.proxies.push_back(reinterpret_cast<pw_proxy*>(client));
      any = true;
    }
  });
  return done && any;
}

}  // namespace hushgate::test

#include "platform/linux/pulse/pipewire_client_rights.h"

#include <pipewire/pipewire.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/linux/pulse/process_facts.h"

namespace hushgate::pulse {

namespace {

// A locked node stays visible and usable for recording; only writing it goes.
constexpr uint32_t kLockedRights = PW_PERM_R | PW_PERM_X;

std::string text(const spa_dict* props, const char* key) {
  const char* value = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
  return value != nullptr ? value : "";
}

uint32_t number(const spa_dict* props, const char* key) {
  const std::string value = text(props, key);
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(value.c_str(), &end, 10);
  return value.empty() || *end != '\0' ? 0 : static_cast<uint32_t>(parsed);
}

// The connection's pid is the kernel's, and a global's properties never change
// after it is announced: neither can be claimed by the client itself.
bool sessionManager(uint32_t pid) {
  const std::optional<ProcessFacts> facts = ownProcessFacts(pid);
  return facts && (facts->binary == "wireplumber" || facts->binary == "pipewire-media-session");
}

}  // namespace

struct PipewireClientRights::Client {
  uint32_t id = 0;
  uint32_t serial = 0;
  pid_t pid = 0;
  // Read from /proc once it matters: the first time the client's rights would change.
  std::optional<bool> sessionManager;
  pw_client* proxy = nullptr;
  // The nodes it holds without W now.
  std::set<uint32_t> lowered;
};

PipewireClientRights::PipewireClientRights(pid_t ownPid) : ownPid_(ownPid) {}

PipewireClientRights::~PipewireClientRights() { detach(); }

void PipewireClientRights::attach(pw_core* core, pw_registry* registry) {
  detach();
  core_ = core;
  registry_ = registry;
}

void PipewireClientRights::detach() {
  for (auto& [id, client] : clients_)
    if (client->proxy != nullptr) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(client->proxy));
  clients_.clear();
  core_ = nullptr;
  registry_ = nullptr;
}

void PipewireClientRights::clientAdded(uint32_t id, uint32_t permissions, const spa_dict* props) {
  if (registry_ == nullptr || clients_.contains(id)) return;
  auto client = std::make_unique<Client>();
  client->id = id;
  client->serial = number(props, PW_KEY_OBJECT_SERIAL);
  client->pid = static_cast<pid_t>(number(props, PW_KEY_SEC_PID));
  // Only this process's own connection carries its pid; pulse clients carry
  // pipewire-pulse's.
  if (client->pid == ownPid_) return;
  // Clients let in restricted were given their rights by the session manager;
  // taking and giving back all rights is only exact for those that hold all.
  if (text(props, PW_KEY_ACCESS) != "unrestricted") return;
  if ((permissions & PW_PERM_M) == 0) {
    if (!refusedTold_)
      diagnose(DiagnosticArea::audio, DiagnosticLevel::warning,
               "PipeWire gives this program no say over other clients' rights: a locked microphone is kept muted "
               "by undoing writes only");
    refusedTold_ = true;
    return;
  }
  // In this turn: the daemon reads our request before any later one of the
  // client's that reaches it after the announcement.
  apply(*client);
  clients_.emplace(id, std::move(client));
}

void PipewireClientRights::removed(uint32_t id) {
  if (const auto it = clients_.find(id); it != clients_.end()) {
    if (it->second->proxy != nullptr) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(it->second->proxy));
    clients_.erase(it);
  }
  // A node's entries go with it on the daemon's side.
  if (locked_.erase(id) > 0)
    for (auto& [clientId, client] : clients_) client->lowered.erase(id);
}

bool PipewireClientRights::error(uint32_t id, int res) {
  for (auto& [clientId, client] : clients_) {
    if (client->proxy == nullptr || pw_proxy_get_id(reinterpret_cast<pw_proxy*>(client->proxy)) != id) continue;
    // A client that left before it was bound is no fault: its removal follows.
    if (res == -EACCES || res == -EPERM) {
      if (!refusedTold_)
        diagnose(DiagnosticArea::audio, DiagnosticLevel::warning,
                 "PipeWire refused this program a change of another client's rights: a locked microphone is kept "
                 "muted by undoing writes only");
      refusedTold_ = true;
    }
    return true;
  }
  return false;
}

bool PipewireClientRights::keepsWriting(Client& client) const {
  if (ownPulseSerial_ != 0 && client.serial == ownPulseSerial_) return true;
  if (locked_.empty() && client.lowered.empty()) return false;
  if (!client.sessionManager) client.sessionManager = sessionManager(static_cast<uint32_t>(client.pid));
  return *client.sessionManager;
}

bool PipewireClientRights::apply(Client& client) {
  const std::set<uint32_t> wanted = keepsWriting(client) ? std::set<uint32_t>{} : locked_;
  if (wanted == client.lowered) return false;
  // Bound only once there is something to change: while nothing is locked, a
  // client that comes and goes costs nothing.
  if (client.proxy == nullptr && registry_ != nullptr)
    client.proxy =
        static_cast<pw_client*>(pw_registry_bind(registry_, client.id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0));
  if (client.proxy == nullptr) return false;
  std::vector<pw_permission> changes;
  for (uint32_t node : wanted)
    if (!client.lowered.contains(node)) changes.push_back(PW_PERMISSION_INIT(node, kLockedRights));
  for (uint32_t node : client.lowered)
    if (!wanted.contains(node)) changes.push_back(PW_PERMISSION_INIT(node, PW_PERM_ALL));
  if (changes.empty()) return false;
  pw_client_update_permissions(client.proxy, static_cast<uint32_t>(changes.size()), changes.data());
  client.lowered = wanted;
  return true;
}

int PipewireClientRights::sync() { return core_ != nullptr ? pw_core_sync(core_, PW_ID_CORE, 0) : 0; }

int PipewireClientRights::setLocked(const std::set<uint32_t>& nodes) {
  locked_ = nodes;
  bool sent = false;
  for (auto& [id, client] : clients_) sent = apply(*client) || sent;
  return sent ? sync() : 0;
}

int PipewireClientRights::setOwnPulseClient(uint32_t serial) {
  if (serial == ownPulseSerial_) return 0;
  ownPulseSerial_ = serial;
  bool sent = false;
  for (auto& [id, client] : clients_) sent = apply(*client) || sent;
  return sent ? sync() : 0;
}

int PipewireClientRights::releaseAll() {
  locked_.clear();
  bool sent = false;
  for (auto& [id, client] : clients_) sent = apply(*client) || sent;
  return sent ? sync() : 0;
}

}  // namespace hushgate::pulse

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

struct pw_core;
struct pw_registry;
struct spa_dict;

namespace hushgate::pulse {

// Who may write a locked node. Without W on a node, a client's mute and volume
// writes change nothing (pipewire-pulse gives each pulse client a PipeWire
// client of its own, so this holds for pulse clients too): while a node is
// locked, every other client holds it r-x and gets W back once it is unlocked.
// A client is lowered in the turn the registry announces it, so its first
// request already finds the node read-only.
//
// Kept writable: this process's own native client (the kernel's pid of the
// connection), its pulse client (told by serial, as the pulse side knows it)
// and the session manager, which configures a node as it appears and without
// which a node locked from its first moment could never be recorded from.
//
// Only clients the daemon let in unrestricted are lowered; their rights are all
// rights, so what is given back is exactly what was taken. Clients let in
// restricted (sandboxed ones) hold a node as the session manager decided.
//
// Runs on the native guard's loop thread, under its lock.
class PipewireClientRights {
 public:
  explicit PipewireClientRights(pid_t ownPid);
  ~PipewireClientRights();
  PipewireClientRights(const PipewireClientRights&) = delete;
  PipewireClientRights& operator=(const PipewireClientRights&) = delete;

  // A new connection's core and registry; every client it lists is lowered anew.
  void attach(pw_core* core, pw_registry* registry);
  // The connection is gone: proxies dropped, nothing given back (the daemon went,
  // or it is being closed after everything was given back).
  void detach();

  // A client global; `permissions` are this connection's own on it.
  void clientAdded(uint32_t id, uint32_t permissions, const spa_dict* props);
  // Any global that went: a client, or a node, whose entries the daemon drops itself.
  void removed(uint32_t id);
  // An error the daemon sent about one of the proxies here; true when it was one.
  bool error(uint32_t id, int res);

  // The nodes locked now: W is taken on those and given back on the rest.
  // Returns the sync whose answer says it was applied (0 when nothing was sent).
  int setLocked(const std::set<uint32_t>& nodes);
  // The serial of this process's pulse client (0: none).
  int setOwnPulseClient(uint32_t serial);
  // Gives every right taken back; the sync to wait for, or 0.
  int releaseAll();

 private:
  struct Client;

  bool keepsWriting(Client& client) const;
  // Sends the client's rights on the nodes whose lock changed for it.
  bool apply(Client& client);
  int sync();

  pid_t ownPid_;
  uint32_t ownPulseSerial_ = 0;
  pw_core* core_ = nullptr;
  pw_registry* registry_ = nullptr;
  std::set<uint32_t> locked_;
  std::map<uint32_t, std::unique_ptr<Client>> clients_;
  bool refusedTold_ = false;
};

}  // namespace hushgate::pulse

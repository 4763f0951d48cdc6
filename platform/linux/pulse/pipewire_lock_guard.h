#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"
#include "platform/linux/pulse/pipewire_client_rights.h"

struct pw_thread_loop;
struct spa_dict;
struct spa_pod;

namespace hushgate::pulse {

// What a node's Props say of its mute, as far as they say it. The converter of
// a node mutes by `mute`, or by `softMute` once soft values were set on it: a
// locked node is open when either reads false, whatever pulse clients see.
struct NodeMuteProps {
  std::optional<bool> mute;
  std::optional<bool> softMute;
  bool open() const { return mute == false || softMute == false; }
};

// The lock rule (LockRule) carried out on PipeWire itself, beside the pulse
// connection: pulse clients see only a node's `mute`, while a native client can
// open a node through its soft mute with the pulse side still reading "muted".
// Its own thread binds every Audio/Source node, follows its Props and, in the
// turn of a Props event that shows a locked node open, sets what was opened back
// to muted. It decides nothing: it carries out the last rule it was handed, and
// leaves a node the program unmuted alone until the program mutes it again.
//
// A UID is the node's `node.name` (the pulse source's name); nodes of one name
// are told apart by `object.serial`.
//
// Only ever writes "muted", except to give back a soft mute it took, once the
// program unmutes the node itself, after its mutes of the node are answered.
// Thread-safe.
class PipewireLockGuard {
 public:
  // Called on the guard's thread for each mute of it that undid an opening after
  // the node was first seen; must not wait for a thread that calls into the guard.
  using Report = std::function<void(const std::string& name, const std::string& serial)>;
  explicit PipewireLockGuard(Report report);
  ~PipewireLockGuard();
  PipewireLockGuard(const PipewireLockGuard&) = delete;
  PipewireLockGuard& operator=(const PipewireLockGuard&) = delete;

  // Connects to the PipeWire daemon as native clients find it; false when none
  // answers. Connecting again once connected does nothing. Start and stop must
  // not overlap each other (the connection makes them on the pulse thread, or
  // once no start can come); every other call may come from any thread.
  bool start();
  // Ends the thread: no report comes after this returns.
  void stop();

  void setRule(LockRule rule);
  // The level rule (LevelRule) on PipeWire itself: a held node's `channelVolumes`
  // set back in the turn of the Props event that shows them moved. Levels are
  // the pulse side's (a pulse volume is the cube root of the node's linear one).
  void setLevelRule(LevelRule rule);
  // Called on the guard's thread for each level it set back after the node was
  // first seen, as `Report` is for a mute; set before start().
  void setLevelReport(Report report) { levelReport_ = std::move(report); }
  // The program is about to write the node's mute (by the pulse source's name and
  // serial). Before an unmute, waits until the guard's writes to the node are
  // answered and any soft mute it took is given back: never call it holding a
  // lock another thread needs meanwhile (the pulse mainloop's above all).
  void programWrites(const std::string& name, const std::string& serial, bool mute);
  // Whether the guard follows the node's Props now, so that it reports the
  // node's undone openings itself.
  bool covers(const std::string& serial) const;
  // The serial of the program's own pulse client, which keeps writing locked
  // nodes; returns once the daemon applied it.
  void setOwnPulseClient(uint32_t serial);

 private:
  struct Node;
  struct Core;

  void connectLocked();
  void disconnectLocked();
  void onGlobal(uint32_t id, uint32_t permissions, const char* type, const struct spa_dict* props);
  void onGlobalRemove(uint32_t id);
  void onProps(Node& node, const NodeMuteProps& props);
  // The node's channel volumes, linear, as a Props event gave them.
  void onVolumes(Node& node, const std::vector<float>& linear);
  // The held level for the node's channels, linear, or none when it is held at it or not held.
  std::optional<std::vector<float>> levelToSetBack(const Node& node) const;
  void setLevel(Node& node, const std::vector<float>& linear);
  void onDone(int seq);
  void onCoreError(uint32_t id, int seq, int res, const char* message);
  bool locks(const Node& node) const;
  // Sends what to set back on the node and a sync whose answer says it was applied.
  void restore(Node& node, bool mute, bool softMute);
  void waitForAnswers(const std::string& serial);
  // Tells the client rights which nodes are locked now; with `wait`, returns once
  // the daemon applied it (never on the guard's own thread).
  void lockedChanged(bool wait);
  void waitForSync(int seq);

  static void globalEvent(void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
                          const struct spa_dict* props);
  static void globalRemoveEvent(void* data, uint32_t id);
  static void nodeParamEvent(void* data, int seq, uint32_t id, uint32_t index, uint32_t next,
                             const struct spa_pod* param);
  static void coreDoneEvent(void* data, uint32_t id, int seq);
  static void coreErrorEvent(void* data, uint32_t id, int seq, int res, const char* message);

  Report report_;
  Report levelReport_;
  // The loop, and the state kept before there is one, under lifeMutex_; a call
  // that uses the loop counts itself in callers_, so that stop waits for it
  // before the loop goes (it wakes a waiting one first).
  std::mutex lifeMutex_;
  std::condition_variable callersDone_;
  int callers_ = 0;
  pw_thread_loop* loop_ = nullptr;
  std::unique_ptr<Core> core_;
  // Under the loop's lock once there is a loop, under lifeMutex_ before.
  LockRule rule_;
  LevelRule levelRule_;
  std::set<std::string> unmutedByProgram_;
  std::map<uint32_t, std::unique_ptr<Node>> nodes_;
  PipewireClientRights rights_;
  int doneSeq_ = 0;
  // The serials of nodes whose Props are followed; asked from the pulse thread.
  mutable std::mutex coveredMutex_;
  std::set<std::string> covered_;
};

}  // namespace hushgate::pulse

#include "platform/linux/pulse/pipewire_lock_guard.h"

#include <pipewire/pipewire.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/diagnostics.h"

namespace hushgate::pulse {

namespace {

// Answers to the guard's writes are awaited at most this long before an unmute
// goes ahead anyway: a daemon that stopped answering holds no unlock for good.
constexpr int kAnswerWaitSeconds = 2;

std::optional<bool> boolProp(const spa_pod* object, uint32_t key) {
  const spa_pod_prop* prop = spa_pod_find_prop(object, nullptr, key);
  bool value = false;
  if (prop == nullptr || spa_pod_get_bool(&prop->value, &value) < 0) return std::nullopt;
  return value;
}

// Far more channels than any source has.
constexpr uint32_t kMaxChannels = 64;

std::optional<std::vector<float>> floatsProp(const spa_pod* object, uint32_t key) {
  const spa_pod_prop* prop = spa_pod_find_prop(object, nullptr, key);
  if (prop == nullptr) return std::nullopt;
  float values[kMaxChannels];
  const uint32_t count = spa_pod_copy_array(&prop->value, SPA_TYPE_Float, values, kMaxChannels);
  if (count == 0) return std::nullopt;
  return std::vector<float>(values, values + count);
}

std::string text(const spa_dict* props, const char* key) {
  const char* value = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
  return value != nullptr ? value : "";
}

}  // namespace

struct PipewireLockGuard::Core {
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  spa_hook coreListener{};
  spa_hook registryListener{};
  bool broken = false;
};

struct PipewireLockGuard::Node {
  PipewireLockGuard* owner = nullptr;
  uint32_t id = 0;
  std::string name;
  std::string serial;
  pw_node* proxy = nullptr;
  spa_hook listener{};
  std::optional<NodeMuteProps> last;
  // The sync sent behind the guard's last write; 0 once it is answered.
  int pendingSeq = 0;
  // The guard set the soft mute: it gives it back when the program unmutes.
  bool softMuteTaken = false;
  // The channel volumes the last Props event gave, linear.
  std::optional<std::vector<float>> volumes;
  // The program mutes the node it had unmuted (the end of a push-to-talk hold,
  // say): its mute through pulse and the guard's soft mute are on their way, in
  // either order. Until Props show the node closed, what reads open is the
  // program's earlier unmute: closed again, but nobody's opening.
  bool closingAfterProgram = false;
};

PipewireLockGuard::PipewireLockGuard(Report report) : report_(std::move(report)), rights_(getpid()) {}

PipewireLockGuard::~PipewireLockGuard() { stop(); }

bool PipewireLockGuard::start() {
  std::lock_guard life(lifeMutex_);
  if (loop_ == nullptr) {
    // Only once the server is known to be PipeWire: on PulseAudio the library's
    // set-up (its support plugins, its configuration) would be memory spent on nothing.
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("hushgate-pw", nullptr);
    if (loop_ == nullptr) return false;
    if (pw_thread_loop_start(loop_) < 0) {
      pw_thread_loop_destroy(loop_);
      loop_ = nullptr;
      return false;
    }
  }
  pw_thread_loop_lock(loop_);
  if (core_ && core_->broken) disconnectLocked();
  if (!core_) connectLocked();
  const bool connected = core_ != nullptr;
  pw_thread_loop_unlock(loop_);
  return connected;
}

void PipewireLockGuard::stop() {
  std::unique_lock life(lifeMutex_);
  if (loop_ == nullptr) return;
  pw_thread_loop_lock(loop_);
  // Nothing stays read-only for others once the program is gone.
  if (core_ && !core_->broken) waitForSync(rights_.releaseAll());
  // Wakes an unmute waiting for answers: without a core none will come.
  disconnectLocked();
  pw_thread_loop_unlock(loop_);
  callersDone_.wait(life, [this] { return callers_ == 0; });
  pw_thread_loop_stop(loop_);
  pw_thread_loop_destroy(loop_);
  loop_ = nullptr;
}

void PipewireLockGuard::connectLocked() {
  static const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = &PipewireLockGuard::coreDoneEvent;
    events.error = &PipewireLockGuard::coreErrorEvent;
    return events;
  }();
  static const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = &PipewireLockGuard::globalEvent;
    events.global_remove = &PipewireLockGuard::globalRemoveEvent;
    return events;
  }();
  auto core = std::make_unique<Core>();
  core->context = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (core->context == nullptr) return;
  core->core = pw_context_connect(core->context, nullptr, 0);
  if (core->core == nullptr) {
    pw_context_destroy(core->context);
    return;
  }
  pw_core_add_listener(core->core, &core->coreListener, &coreEvents, this);
  core->registry = pw_core_get_registry(core->core, PW_VERSION_REGISTRY, 0);
  pw_registry_add_listener(core->registry, &core->registryListener, &registryEvents, this);
  rights_.attach(core->core, core->registry);
  core_ = std::move(core);
}

void PipewireLockGuard::disconnectLocked() {
  {
    std::lock_guard covered(coveredMutex_);
    covered_.clear();
  }
  for (auto& [id, node] : nodes_) {
    spa_hook_remove(&node->listener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(node->proxy));
  }
  nodes_.clear();
  rights_.detach();
  if (!core_) return;
  spa_hook_remove(&core_->registryListener);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(core_->registry));
  spa_hook_remove(&core_->coreListener);
  pw_core_disconnect(core_->core);
  pw_context_destroy(core_->context);
  core_.reset();
  // Wakes an unmute waiting for answers that will not come now.
  pw_thread_loop_signal(loop_, false);
}

void PipewireLockGuard::setRule(LockRule rule) {
  // Before the thread runs, the rule waits for the nodes it will find.
  std::lock_guard life(lifeMutex_);
  if (loop_ == nullptr) {
    rule_ = std::move(rule);
    return;
  }
  pw_thread_loop_lock(loop_);
  rule_ = std::move(rule);
  // A node locked now that is open already is closed, as the program's own mute
  // closes what pulse clients see.
  for (auto& [id, node] : nodes_)
    if (node->last && node->last->open() && locks(*node))
      restore(*node, node->last->mute == false, node->last->softMute == false);
  // Once the rule is in, no other client writes what it locks.
  lockedChanged(true);
  pw_thread_loop_unlock(loop_);
}

void PipewireLockGuard::setLevelRule(LevelRule rule) {
  std::lock_guard life(lifeMutex_);
  if (loop_ == nullptr) {
    levelRule_ = std::move(rule);
    return;
  }
  pw_thread_loop_lock(loop_);
  levelRule_ = std::move(rule);
  // What moved before a level was handed over is the program's to set back:
  // it writes the held level itself, after the rule.
  pw_thread_loop_unlock(loop_);
}

std::optional<std::vector<float>> PipewireLockGuard::levelToSetBack(const Node& node) const {
  const std::vector<float>* held = levelRule_.levelFor(node.name);
  if (held == nullptr || !node.volumes || node.volumes->empty()) return std::nullopt;
  std::vector<float> now;
  for (float linear : *node.volumes) now.push_back(std::cbrt(std::max(linear, 0.0f)));
  if (LevelRule::matches(*held, now)) return std::nullopt;
  std::vector<float> linear;
  for (float level : LevelRule::forChannels(*held, now.size())) linear.push_back(level * level * level);
  return linear;
}

void PipewireLockGuard::onVolumes(Node& node, const std::vector<float>& linear) {
  const bool first = !node.volumes;
  node.volumes = linear;
  const std::optional<std::vector<float>> held = levelToSetBack(node);
  if (!held) return;
  setLevel(node, *held);
  // Only a change seen happen is somebody's; the level a node came with is the
  // program's to set, as it lists the microphone.
  if (!first && levelReport_) levelReport_(node.name, node.serial);
}

void PipewireLockGuard::setLevel(Node& node, const std::vector<float>& linear) {
  if (!core_ || core_->broken || linear.empty() || linear.size() > kMaxChannels) return;
  uint8_t buffer[512];
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, buffer, sizeof buffer);
  spa_pod_frame frame{};
  spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
  spa_pod_builder_prop(&builder, SPA_PROP_channelVolumes, 0);
  spa_pod_builder_array(&builder, sizeof(float), SPA_TYPE_Float, static_cast<uint32_t>(linear.size()), linear.data());
  const auto* pod = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
  pw_node_set_param(node.proxy, SPA_PARAM_Props, 0, pod);
}

void PipewireLockGuard::programWrites(const std::string& name, const std::string& serial, bool mute) {
  {
    std::lock_guard life(lifeMutex_);
    if (loop_ == nullptr) {
      if (mute)
        unmutedByProgram_.erase(serial);
      else
        unmutedByProgram_.insert(serial);
      return;
    }
    // The loop stays until this call is done: stop waits for it.
    ++callers_;
  }
  pw_thread_loop_lock(loop_);
  if (mute) {
    unmutedByProgram_.erase(serial);
    for (auto& [id, node] : nodes_) {
      if (node->serial != serial || node->name != name) continue;
      node->closingAfterProgram = node->last && node->last->open();
      if (node->last && node->last->softMute == false && locks(*node)) restore(*node, false, true);
    }
    lockedChanged(true);
  } else {
    unmutedByProgram_.insert(serial);
    for (auto& [id, node] : nodes_)
      if (node->serial == serial && node->name == name) node->closingAfterProgram = false;
    lockedChanged(true);
    // The lock is let go while waiting, and nodes may come and go meanwhile: the
    // node is looked up again after every wait.
    const auto find = [&]() -> Node* {
      for (auto& [id, node] : nodes_)
        if (node->serial == serial && node->name == name) return node.get();
      return nullptr;
    };
    waitForAnswers(serial);
    if (Node* node = find(); node != nullptr && node->softMuteTaken && core_ && !core_->broken) {
      // The soft mute the guard took goes back, after its own mutes are answered,
      // so no two opposite writes of this client are in flight together.
      uint8_t buffer[128];
      spa_pod_builder builder{};
      spa_pod_builder_init(&builder, buffer, sizeof buffer);
      spa_pod_frame frame{};
      spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
      spa_pod_builder_prop(&builder, SPA_PROP_softMute, 0);
      spa_pod_builder_bool(&builder, false);
      const auto* pod = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
      if (const int sent = pw_node_set_param(node->proxy, SPA_PARAM_Props, 0, pod); sent < 0)
        diagnose(DiagnosticArea::audio, DiagnosticLevel::warning,
                 "pw_node_set_param failed giving back the soft mute of " + name + ": " + spa_strerror(sent));
      node->softMuteTaken = false;
      node->pendingSeq = pw_core_sync(core_->core, PW_ID_CORE, 0);
      waitForAnswers(serial);
    }
  }
  pw_thread_loop_unlock(loop_);
  std::lock_guard life(lifeMutex_);
  if (--callers_ == 0) callersDone_.notify_all();
}

void PipewireLockGuard::setOwnPulseClient(uint32_t serial) {
  std::lock_guard life(lifeMutex_);
  if (loop_ == nullptr) {
    rights_.setOwnPulseClient(serial);
    return;
  }
  pw_thread_loop_lock(loop_);
  // Its first mute may follow at once, on another socket: the rights go first.
  waitForSync(rights_.setOwnPulseClient(serial));
  pw_thread_loop_unlock(loop_);
}

void PipewireLockGuard::lockedChanged(bool wait) {
  std::set<uint32_t> locked;
  for (const auto& [id, node] : nodes_)
    if (locks(*node)) locked.insert(id);
  const int seq = rights_.setLocked(locked);
  if (wait) waitForSync(seq);
}

void PipewireLockGuard::waitForSync(int seq) {
  if (seq == 0) return;
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, int64_t{kAnswerWaitSeconds} * SPA_NSEC_PER_SEC);
  while (core_ && !core_->broken && doneSeq_ < seq)
    if (pw_thread_loop_timed_wait_full(loop_, &deadline) != 0) break;
}

bool PipewireLockGuard::covers(const std::string& serial) const {
  std::lock_guard covered(coveredMutex_);
  return !serial.empty() && covered_.contains(serial);
}

bool PipewireLockGuard::locks(const Node& node) const {
  return rule_.uids.contains(node.name) && !unmutedByProgram_.contains(node.serial);
}

void PipewireLockGuard::waitForAnswers(const std::string& serial) {
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, int64_t{kAnswerWaitSeconds} * SPA_NSEC_PER_SEC);
  // The node may go while the lock is let go in the wait: look it up each time.
  const auto pending = [&] {
    for (auto& [id, other] : nodes_)
      if (other->serial == serial && other->pendingSeq != 0) return true;
    return false;
  };
  while (core_ && !core_->broken && pending())
    if (pw_thread_loop_timed_wait_full(loop_, &deadline) != 0) break;
}

void PipewireLockGuard::restore(Node& node, bool mute, bool softMute) {
  if (!core_ || core_->broken || (!mute && !softMute)) return;
  uint8_t buffer[128];
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, buffer, sizeof buffer);
  spa_pod_frame frame{};
  spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
  if (mute) {
    spa_pod_builder_prop(&builder, SPA_PROP_mute, 0);
    spa_pod_builder_bool(&builder, true);
  }
  if (softMute) {
    spa_pod_builder_prop(&builder, SPA_PROP_softMute, 0);
    spa_pod_builder_bool(&builder, true);
    node.softMuteTaken = true;
  }
  const auto* pod = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
  // A write that cannot go out leaves the node open: said, and the pulse side's
  // guard and the program's enforcement still mute it.
  if (const int sent = pw_node_set_param(node.proxy, SPA_PARAM_Props, 0, pod); sent < 0)
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning,
             "pw_node_set_param failed muting " + node.name + " again: " + spa_strerror(sent));
  node.pendingSeq = pw_core_sync(core_->core, PW_ID_CORE, 0);
}

void PipewireLockGuard::onGlobal(uint32_t id, uint32_t permissions, const char* type, const spa_dict* props) {
  static const pw_node_events nodeEvents = [] {
    pw_node_events events{};
    events.version = PW_VERSION_NODE_EVENTS;
    events.param = &PipewireLockGuard::nodeParamEvent;
    return events;
  }();
  if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
    rights_.clientAdded(id, permissions, props);
    return;
  }
  if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || nodes_.contains(id)) return;
  // Audio/Source and Audio/Source/Virtual: what pulse clients list as sources.
  const std::string mediaClass = text(props, PW_KEY_MEDIA_CLASS);
  if (mediaClass != "Audio/Source" && !mediaClass.starts_with("Audio/Source/")) return;
  auto node = std::make_unique<Node>();
  node->owner = this;
  node->id = id;
  node->name = text(props, PW_KEY_NODE_NAME);
  node->serial = text(props, PW_KEY_OBJECT_SERIAL);
  node->proxy =
      static_cast<pw_node*>(pw_registry_bind(core_->registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
  if (node->proxy == nullptr) return;
  pw_node_add_listener(node->proxy, &node->listener, &nodeEvents, node.get());
  uint32_t wanted[] = {SPA_PARAM_Props};
  pw_node_subscribe_params(node->proxy, wanted, 1);
  const bool locked = locks(*node);
  nodes_.emplace(id, std::move(node));
  // A node locked from its first moment is read-only for others from it.
  if (locked) lockedChanged(false);
}

void PipewireLockGuard::onGlobalRemove(uint32_t id) {
  rights_.removed(id);
  const auto it = nodes_.find(id);
  if (it == nodes_.end()) return;
  {
    std::lock_guard covered(coveredMutex_);
    covered_.erase(it->second->serial);
  }
  spa_hook_remove(&it->second->listener);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(it->second->proxy));
  nodes_.erase(it);
  pw_thread_loop_signal(loop_, false);
}

void PipewireLockGuard::onProps(Node& node, const NodeMuteProps& props) {
  const bool first = !node.last;
  // A Props object may carry one of the two: the other stays as last heard.
  NodeMuteProps merged = first ? NodeMuteProps{} : *node.last;
  if (props.mute) merged.mute = props.mute;
  if (props.softMute) merged.softMute = props.softMute;
  node.last = merged;
  if (first) {
    std::lock_guard covered(coveredMutex_);
    covered_.insert(node.serial);
  }
  const bool ownMuteComing = node.closingAfterProgram;
  if (!merged.open()) node.closingAfterProgram = false;
  if (!props.open() || !locks(node)) return;
  restore(node, props.mute == false, props.softMute == false);
  // The state a node came with is closed quietly, as the pulse side closes the
  // first list of a server: only an opening seen happen is somebody's unmute.
  // So is the program's own unmute seen again before its mute lands.
  if (first || ownMuteComing) return;
  diagnose(DiagnosticArea::audio, DiagnosticLevel::debug,
           "closed again a locked node opened past the lock: " + node.name + " (serial " + node.serial + ")");
  if (report_) report_(node.name, node.serial);
}

void PipewireLockGuard::onDone(int seq) {
  doneSeq_ = std::max(doneSeq_, seq);
  for (auto& [id, node] : nodes_)
    if (node->pendingSeq != 0 && seq >= node->pendingSeq) node->pendingSeq = 0;
  pw_thread_loop_signal(loop_, false);
}

void PipewireLockGuard::onCoreError(uint32_t id, int seq, int res, const char* message) {
  // The clients' rights say what matters of their own errors themselves.
  if (rights_.error(id, res)) return;
  // Every error is said as the daemon gave it; a refused Props write names the
  // node it was sent to. A node that goes between its announcement and the
  // guard's bind, or a request on its proxy after it went, answers ENOENT: a
  // race with its removal (every node of a server that restarts), not a fault.
  diagnose(DiagnosticArea::audio, res == -ENOENT ? DiagnosticLevel::debug : DiagnosticLevel::warning,
           "PipeWire error on object " + std::to_string(id) + " (seq " + std::to_string(seq) + ", res " +
               std::to_string(res) + "): " + spa_strerror(res) + ": " + (message != nullptr ? message : ""));
  // The daemon went, or refused the connection: the guard stops following and
  // says so, so that the pulse side reports again; the next start connects anew.
  if (id != PW_ID_CORE || res != -EPIPE || !core_) return;
  diagnose(DiagnosticArea::audio, DiagnosticLevel::warning, "lost PipeWire's own daemon");
  core_->broken = true;
  std::lock_guard covered(coveredMutex_);
  covered_.clear();
  pw_thread_loop_signal(loop_, false);
}

void PipewireLockGuard::globalEvent(void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t,
                                    const spa_dict* props) {
  static_cast<PipewireLockGuard*>(data)->onGlobal(id, permissions, type, props);
}

void PipewireLockGuard::globalRemoveEvent(void* data, uint32_t id) {
  static_cast<PipewireLockGuard*>(data)->onGlobalRemove(id);
}

void PipewireLockGuard::nodeParamEvent(void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
  if (id != SPA_PARAM_Props || param == nullptr || !spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Props)) return;
  auto* node = static_cast<Node*>(data);
  if (const std::optional<std::vector<float>> volumes = floatsProp(param, SPA_PROP_channelVolumes))
    node->owner->onVolumes(*node, *volumes);
  NodeMuteProps props{boolProp(param, SPA_PROP_mute), boolProp(param, SPA_PROP_softMute)};
  // A Props object without either (some nodes give several) says nothing of mute.
  if (!props.mute && !props.softMute) return;
  node->owner->onProps(*node, props);
}

void PipewireLockGuard::coreDoneEvent(void* data, uint32_t id, int seq) {
  if (id == PW_ID_CORE) static_cast<PipewireLockGuard*>(data)->onDone(seq);
}

void PipewireLockGuard::coreErrorEvent(void* data, uint32_t id, int seq, int res, const char* message) {
  static_cast<PipewireLockGuard*>(data)->onCoreError(id, seq, res, message);
}

}  // namespace hushgate::pulse

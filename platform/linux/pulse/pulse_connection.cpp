#include "platform/linux/pulse/pulse_connection.h"

#include <pulse/def.h>
#include <pulse/subscribe.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <set>

#include "platform/linux/pulse/source_diff.h"
#include "platform/linux/pulse/source_id_map.h"

namespace hushgate::pulse {
namespace {

constexpr uint64_t kRetryDelayUsec = 250 * PA_USEC_PER_MSEC;
// A server that accepts the connection but never answers must not hold up the
// program's start for ever; it is simply reported as absent until it answers.
constexpr uint64_t kStartupDeadlineUsec = 3 * PA_USEC_PER_SEC;
constexpr char kClientName[] = "Hushgate";

PulseConnection& connection(void* self) { return *static_cast<PulseConnection*>(self); }

void signalMainloop(pa_operation*, void* mainloop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// libpulse creates some of its own mutexes lazily, on whichever thread comes first
// (its pa_once), and hands them over with its own atomics, which ThreadSanitizer
// does not see in the uninstrumented library. A report whose access is the locking
// of such a mutex says nothing about this program's data, whose accesses never
// have pa_mutex_lock on their stacks.
extern "C" const char* __tsan_default_suppressions() { return "race:pa_mutex_lock\n"; }
#endif

PulseConnection::Lock::Lock(PulseConnection& connection) : mainloop_(connection.mainloop_) {
  pa_threaded_mainloop_lock(mainloop_);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(mainloop_); }

PulseConnection::PulseConnection(ListenerRegistry& registry) : registry_(registry) {
  mainloop_ = pa_threaded_mainloop_new();
  pa_threaded_mainloop_set_name(mainloop_, "hushgate-pulse");
  api_ = pa_threaded_mainloop_get_api(mainloop_);
  pa_threaded_mainloop_start(mainloop_);
  Lock lock(*this);
  // The first context is made on the pulse thread like every later one, so that no
  // state callback and no listener ever runs on the caller's thread.
  startTimer_ = timer(0, &PulseConnection::onStart);
  deadlineTimer_ = timer(kStartupDeadlineUsec, &PulseConnection::onStartupDeadline);
  while (!startupDone_) pa_threaded_mainloop_wait(mainloop_);
}

PulseConnection::~PulseConnection() {
  {
    Lock lock(*this);
    for (pa_time_event** event : {&startTimer_, &retryTimer_, &deadlineTimer_}) {
      if (*event != nullptr) api_->time_free(*event);
      *event = nullptr;
    }
    dropContext();
  }
  pa_threaded_mainloop_stop(mainloop_);
  pa_threaded_mainloop_free(mainloop_);
}

void PulseConnection::stopThread() {
  {
    Lock lock(*this);
    stopped_ = true;
    dropContext();
    ready_ = false;
  }
  pa_threaded_mainloop_stop(mainloop_);
}

bool PulseConnection::onPulseThread() const { return pa_threaded_mainloop_in_thread(mainloop_) != 0; }

pa_context* PulseConnection::readyContext() const { return ready_ && !stopped_ ? context_ : nullptr; }

bool PulseConnection::wait(pa_operation* operation) {
  if (operation == nullptr) return false;
  pa_operation_set_state_callback(operation, &signalMainloop, mainloop_);
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(mainloop_);
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done;
}

bool PulseConnection::knowsSource(uint32_t index) const { return sources_.contains(index); }

pa_time_event* PulseConnection::timer(uint64_t delayUsec, pa_time_event_cb_t callback) {
  struct timeval when {};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, delayUsec);
  return api_->time_new(api_, &when, callback, this);
}

void PulseConnection::onStart(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
  api->time_free(event);
  connection(self).startTimer_ = nullptr;
  connection(self).connect();
}

void PulseConnection::onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
  api->time_free(event);
  connection(self).retryTimer_ = nullptr;
  connection(self).connect();
}

void PulseConnection::onNotifyDeviceList(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                         void* self) {
  api->time_free(event);
  if (connection(self).loaded_) connection(self).notifyDeviceList();
}

bool PulseConnection::takeUnseenLoss() {
  if (!lossUnseen_) return false;
  lossUnseen_ = false;
  if (loaded_) timer(0, &PulseConnection::onNotifyDeviceList);
  return true;
}

void PulseConnection::onStartupDeadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
  api->time_free(event);
  connection(self).deadlineTimer_ = nullptr;
  connection(self).finishStartup();
}

void PulseConnection::finishStartup() {
  if (deadlineTimer_ != nullptr) api_->time_free(deadlineTimer_);
  deadlineTimer_ = nullptr;
  startupDone_ = true;
  pa_threaded_mainloop_signal(mainloop_, 0);
}

void PulseConnection::connect() {
  dropContext();
  context_ = pa_context_new(api_, kClientName);
  if (context_ == nullptr) {
    scheduleRetry();
    return;
  }
  pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
  pa_context_set_subscribe_callback(context_, &PulseConnection::onEvent, this);
  // Without autospawn: a server that is gone is waited for, never started by us.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) contextLost();
}

void PulseConnection::dropContext() {
  if (context_ == nullptr) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void PulseConnection::scheduleRetry() {
  if (retryTimer_ == nullptr) retryTimer_ = timer(kRetryDelayUsec, &PulseConnection::onRetry);
}

void PulseConnection::onContextState(pa_context* context, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_) return;
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      c.contextReady();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      c.contextLost();
      break;
    default:
      break;
  }
  // Wakes the threads waiting on operations of a context that just failed.
  pa_threaded_mainloop_signal(c.mainloop_, 0);
}

void PulseConnection::contextReady() {
  ready_ = true;
  const auto mask =
      static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                          PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SERVER);
  startOperation(pa_context_subscribe(context_, mask, nullptr, nullptr));
  listing_.clear();
  startOperation(pa_context_get_source_info_list(context_, &PulseConnection::onInitialSourceList, this));
  startOperation(pa_context_get_source_output_info_list(context_, &PulseConnection::onInitialOutputList, this));
}

void PulseConnection::contextLost() {
  const bool wasLoaded = loaded_;
  ready_ = false;
  loaded_ = false;
  sources_.clear();
  listing_.clear();
  outputs_.clear();
  // The devices of a server that went away are gone with it, and so are their
  // listeners: the next server's devices are registered anew by whoever wants them.
  registry_.dropDevices();
  scheduleRetry();
  if (!startupDone_) finishStartup();
  if (wasLoaded) {
    lossUnseen_ = true;
    notifyDeviceList();
  }
}

void PulseConnection::startOperation(pa_operation* operation) {
  // Replies arrive in the order of the requests; nothing waits for these.
  if (operation != nullptr) pa_operation_unref(operation);
}

void PulseConnection::notifyDeviceList() {
  registry_.notify(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0});
}

void PulseConnection::onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_) return;
  const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
  switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SOURCE:
      if (removed) {
        c.sourceRemoved(index);
      } else {
        c.startOperation(pa_context_get_source_info_by_index(context, index, &PulseConnection::onSourceInfo, self));
      }
      break;
    case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
      // A stream that appears, moves or goes may change its source's running state.
      // On some servers the first info of a new stream names no source yet; its
      // later change event does.
      if (removed) {
        c.runningMayHaveChanged(c.outputs_.remove(index));
      } else {
        c.startOperation(pa_context_get_source_output_info(context, index, &PulseConnection::onOutputInfo, self));
      }
      break;
    case PA_SUBSCRIPTION_EVENT_CARD:
    case PA_SUBSCRIPTION_EVENT_SERVER:
      // A profile switch or a server change can rework ports and sources at once.
      c.startOperation(pa_context_get_source_info_list(context, &PulseConnection::onSourceList, self));
      break;
    default:
      break;
  }
}

void PulseConnection::onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_ || eol != 0 || info == nullptr) return;
  c.sourceSeen(SourceSnapshot::fromInfo(*info), c.loaded_);
}

void PulseConnection::onSourceList(pa_context* context, const pa_source_info* info, int eol, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_) return;
  if (eol == 0 && info != nullptr) {
    c.listing_.push_back(SourceSnapshot::fromInfo(*info));
  } else if (eol > 0) {
    c.reconcile(c.loaded_);
  } else {
    c.listing_.clear();
  }
}

void PulseConnection::onInitialSourceList(pa_context* context, const pa_source_info* info, int eol, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_) return;
  if (eol == 0 && info != nullptr) {
    c.listing_.push_back(SourceSnapshot::fromInfo(*info));
  } else {
    c.reconcile(false);
  }
}

void PulseConnection::onInitialOutputList(pa_context* context, const pa_source_output_info* info, int eol, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_) return;
  if (eol == 0 && info != nullptr) {
    c.outputs_.update(info->index, SourceOutputTracker::fromInfo(*info));
    return;
  }
  for (auto& [index, source] : c.sources_) {
    source.inUse = c.outputs_.inUse(index);
    source.users = c.outputs_.users(index);
  }
  c.loaded_ = true;
  if (!c.startupDone_) c.finishStartup();
  // Whoever listens to the device list finds the devices of this server anew.
  c.notifyDeviceList();
}

void PulseConnection::onOutputInfo(pa_context* context, const pa_source_output_info* info, int eol, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_) return;
  // A stream that went before its info could be read is left to its remove event.
  if (eol == 0 && info != nullptr)
    c.runningMayHaveChanged(c.outputs_.update(info->index, SourceOutputTracker::fromInfo(*info)));
}

void PulseConnection::reconcile(bool announce) {
  std::set<uint32_t> listed;
  for (const SourceSnapshot& snapshot : listing_)
    if (!snapshot.isMonitor) listed.insert(snapshot.index);
  std::vector<uint32_t> vanished;
  for (const auto& [index, source] : sources_)
    if (!listed.contains(index)) vanished.push_back(index);
  std::vector<SourceSnapshot> listing = std::move(listing_);
  listing_.clear();
  for (uint32_t index : vanished) sourceRemoved(index);
  for (const SourceSnapshot& snapshot : listing) sourceSeen(snapshot, announce);
}

void PulseConnection::sourceSeen(const SourceSnapshot& snapshot, bool announce) {
  if (snapshot.isMonitor) return;
  const std::optional<AudioObjectID> id = objectIdForSource(snapshot.index);
  if (!id) return;
  auto it = sources_.find(snapshot.index);
  if (it == sources_.end()) {
    sources_.emplace(snapshot.index, Source{snapshot, outputs_.inUse(snapshot.index), outputs_.users(snapshot.index)});
    if (announce) notifyDeviceList();
    return;
  }
  const std::vector<AudioObjectPropertyAddress> changes = SourceDiff::changes(it->second.snapshot, snapshot);
  it->second.snapshot = snapshot;
  for (const AudioObjectPropertyAddress& address : changes) registry_.notify(*id, address);
}

void PulseConnection::sourceRemoved(uint32_t index) {
  const std::optional<AudioObjectID> id = objectIdForSource(index);
  if (!id) return;
  const bool known = sources_.erase(index) > 0;
  // Listeners registered on a source that went before its info arrived go as well.
  const bool hadListeners = registry_.dropObject(*id) > 0;
  if ((known || hadListeners) && loaded_) notifyDeviceList();
}

void PulseConnection::runningMayHaveChanged(const std::vector<uint32_t>& sources) {
  for (uint32_t index : sources) {
    auto it = sources_.find(index);
    if (it == sources_.end()) continue;
    const bool inUse = outputs_.inUse(index);
    // Who records counts as well: a second application joining a source in use
    // is reported on the running-state address too.
    std::vector<DeviceUser> users = outputs_.users(index);
    if (inUse == it->second.inUse && users == it->second.users) continue;
    it->second.inUse = inUse;
    it->second.users = std::move(users);
    if (loaded_) registry_.notify(*objectIdForSource(index), SourceDiff::runningStateAddress());
  }
}

}  // namespace hushgate::pulse

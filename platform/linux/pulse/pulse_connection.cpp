#include "platform/linux/pulse/pulse_connection.h"

#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/subscribe.h>
#include <pulse/timeval.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/diagnostics.h"
#include "platform/linux/pulse/pulse_diagnostics.h"
#include "platform/linux/pulse/source_properties.h"

namespace hushgate::pulse {
namespace {

constexpr uint64_t kRetryDelayUsec = 250 * PA_USEC_PER_MSEC;
// A socket that just appeared may be bound and not listening yet, or its server may
// still be starting: it is tried again at short intervals for a while.
constexpr uint64_t kQuickRetryDelayUsec = 10 * PA_USEC_PER_MSEC;
constexpr int kQuickRetries = 25;
// A server that accepts the connection but never answers must not hold up the
// program's start for ever; it is simply reported as absent until it answers.
constexpr uint64_t kStartupDeadlineUsec = 3 * PA_USEC_PER_SEC;
constexpr char kClientName[] = "Hushgate";

PulseConnection& connection(void* self) { return *static_cast<PulseConnection*>(self); }

void signalMainloop(pa_operation*, void* mainloop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

template <typename T>
void forget(std::list<T>& pending, const T* done) {
  if (!pending.empty() && &pending.front() == done) {
    pending.pop_front();
    return;
  }
  pending.remove_if([done](const T& entry) { return &entry == done; });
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

PulseConnection::PulseConnection(ListenerRegistry& registry)
    : registry_(registry),
      socketWatch_(std::make_unique<ServerSocketWatch>(ServerSocketWatch::socketPaths())),
      outputs_([this](uint32_t index) -> std::optional<SourceOutputTracker::SourceOrigin> {
        const SourceSnapshot* source = held_.infoAt(index);
        if (source == nullptr) return std::nullopt;
        return SourceOutputTracker::SourceOrigin{source->ownerModule, source->description};
      }),
      held_([this](uint32_t index) { return outputs_.inUse(index); },
            [this](uint32_t index) { return outputs_.users(index); }) {
  mainloop_ = pa_threaded_mainloop_new();
  pa_threaded_mainloop_set_name(mainloop_, "hushgate-pulse");
  api_ = pa_threaded_mainloop_get_api(mainloop_);
  pa_threaded_mainloop_start(mainloop_);
  pipewireLockGuard_ = std::make_unique<PipewireLockGuard>([this](const std::string& name, const std::string& serial) {
    nativeRestored(name, serial, kAudioHardwarePropertyRemuted);
  });
  pipewireLockGuard_->setLevelReport([this](const std::string& name, const std::string& serial) {
    nativeRestored(name, serial, kAudioHardwarePropertyLevelRestored);
  });
  reportFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Lock lock(*this);
  if (reportFd_ >= 0)
    reportEvent_ = api_->io_new(api_, reportFd_, PA_IO_EVENT_INPUT, &PulseConnection::onNativeReports, this);
  if (socketWatch_->fd() >= 0)
    socketEvent_ = api_->io_new(api_, socketWatch_->fd(), PA_IO_EVENT_INPUT, &PulseConnection::onSocketEvent, this);
  // The first context is made on the pulse thread like every later one, so that no
  // state callback and no listener ever runs on the caller's thread.
  startTimer_ = timer(0, &PulseConnection::onStart);
  deadlineTimer_ = timer(kStartupDeadlineUsec, &PulseConnection::onStartupDeadline);
  while (!startupDone_) pa_threaded_mainloop_wait(mainloop_);
}

PulseConnection::~PulseConnection() {
  {
    Lock lock(*this);
    if (reportEvent_ != nullptr) api_->io_free(reportEvent_);
    reportEvent_ = nullptr;
    for (pa_time_event** event : {&startTimer_, &retryTimer_, &deadlineTimer_}) {
      if (*event != nullptr) api_->time_free(*event);
      *event = nullptr;
    }
    if (socketEvent_ != nullptr) api_->io_free(socketEvent_);
    socketEvent_ = nullptr;
    dropContext();
  }
  // No server info can start it again now that the context is gone.
  pipewireLockGuard_->stop();
  pa_threaded_mainloop_stop(mainloop_);
  pa_threaded_mainloop_free(mainloop_);
  if (reportFd_ >= 0) close(reportFd_);
}

void PulseConnection::stopThread() {
  {
    Lock lock(*this);
    stopped_ = true;
    dropContext();
    ready_ = false;
  }
  pipewireLockGuard_->stop();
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
  PulseConnection& c = connection(self);
  c.retryTimer_ = nullptr;
  // A runtime directory made since the last try is watched from now on.
  c.socketWatch_->rearm();
  c.connect();
}

void PulseConnection::onSocketEvent(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self) {
  PulseConnection& c = connection(self);
  if (!c.socketWatch_->socketAppeared() || c.ready_ || c.stopped_) return;
  // A new server: try it now rather than at the next retry.
  if (c.retryTimer_ != nullptr) c.api_->time_free(c.retryTimer_);
  c.retryTimer_ = nullptr;
  c.quickRetries_ = kQuickRetries;
  c.connect();
}

void PulseConnection::onNotifyDeviceList(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                         void* self) {
  api->time_free(event);
  if (connection(self).held_.loaded()) connection(self).notifyDeviceList();
}

bool PulseConnection::takeUnseenLoss() {
  if (!lossUnseen_) return false;
  lossUnseen_ = false;
  if (held_.loaded()) timer(0, &PulseConnection::onNotifyDeviceList);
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
  if (stopped_) return;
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
  fetches_.clear();
  lists_.clear();
  mutes_.clear();
  volumes_.clear();
}

void PulseConnection::scheduleRetry() {
  if (retryTimer_ != nullptr || stopped_) return;
  uint64_t delay = kRetryDelayUsec;
  if (quickRetries_ > 0) {
    --quickRetries_;
    delay = kQuickRetryDelayUsec;
  }
  retryTimer_ = timer(delay, &PulseConnection::onRetry);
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
  diagnose(DiagnosticArea::audio, DiagnosticLevel::info, "connected to " + serverText(context_));
  ready_ = true;
  ++generation_;
  quickRetries_ = 0;
  const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                        PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_CARD |
                                                        PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CLIENT);
  // Without its events the program would never hear of an unmute: a refusal is said.
  startOperation(pa_context_subscribe(context_, mask, &PulseConnection::onSubscribed, this), "pa_context_subscribe");
  startOperation(pa_context_get_server_info(context_, &PulseConnection::onServerInfo, this),
                 "pa_context_get_server_info");
  fetchList(true);
  // Before the streams, so that each stream is named by its client from the start.
  startOperation(pa_context_get_client_info_list(context_, &PulseConnection::onClientInfo, this),
                 "pa_context_get_client_info_list");
  startOperation(pa_context_get_source_output_info_list(context_, &PulseConnection::onInitialOutputList, this),
                 "pa_context_get_source_output_info_list");
}

void PulseConnection::onServerInfo(pa_context* context, const pa_server_info* info, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_ || info == nullptr || info->server_name == nullptr) return;
  // pipewire-pulse names itself "PulseAudio (on PipeWire …)"; its clients' native
  // daemon is found the way any PipeWire client finds it.
  if (std::strstr(info->server_name, "PipeWire") == nullptr || c.stopped_) return;
  // pipewire-pulse's client index is the serial of the PipeWire client it made for us.
  const uint32_t own = pa_context_get_index(context);
  c.pipewireLockGuard_->setOwnPulseClient(own == PA_INVALID_INDEX ? 0 : own);
  if (c.pipewireLockGuard_->start())
    diagnose(DiagnosticArea::audio, DiagnosticLevel::info, "following PipeWire's capture nodes natively as well");
  else
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning,
             "PipeWire's own daemon did not answer: a node opened past the pulse view stays unseen");
}

void PulseConnection::setLockRule(LockRule rule) {
  pipewireLockGuard_->setRule(rule);
  pulseLockGuard_.setRule(std::move(rule));
}

void PulseConnection::setLevelRule(LevelRule rule) {
  pipewireLockGuard_->setLevelRule(rule);
  levelGuard_.setRule(std::move(rule));
}

void PulseConnection::nativeRestored(const std::string& name, const std::string& serial, uint32_t selector) {
  {
    std::lock_guard lock(reportsMutex_);
    reports_.push_back({name, serial, selector});
  }
  const uint64_t one = 1;
  if (reportFd_ >= 0 && write(reportFd_, &one, sizeof one) < 0) {
    // The counter is full, so the pulse thread has a wake-up due already.
  }
}

void PulseConnection::onNativeReports(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
  PulseConnection& c = connection(self);
  uint64_t count = 0;
  if (read(fd, &count, sizeof count) < 0) {
    // Nothing was due: another wake-up took the reports already.
  }
  std::vector<NativeReport> reports;
  {
    std::lock_guard lock(c.reportsMutex_);
    reports.swap(c.reports_);
  }
  if (!c.held_.loaded() || c.stopped_) return;
  for (const NativeReport& report : reports)
    if (const std::optional<AudioObjectID> id = c.held_.idNamed(report.name, report.serial))
      c.registry_.notifyAbout(*id, kAudioObjectSystemObject, {report.selector, kAudioObjectPropertyScopeGlobal, 0});
}

bool PulseConnection::nativeCovers(uint32_t index) const {
  const SourceSnapshot* info = held_.infoAt(index);
  return info != nullptr && pipewireLockGuard_->covers(info->serial);
}

void PulseConnection::contextLost() {
  if (ready_) diagnose(DiagnosticArea::audio, DiagnosticLevel::warning, "lost the sound server: " + lossText(context_));
  const bool wasLoaded = held_.loaded();
  ready_ = false;
  // The requests of the failed context are cancelled without their callbacks.
  fetches_.clear();
  lists_.clear();
  mutes_.clear();
  volumes_.clear();
  runningAffected_.clear();
  streamClientFetches_ = 0;
  outputs_.clear();
  // The devices of a server that went away are gone with it, ids and listeners:
  // the next server's devices get new ids and are registered anew by whoever wants them.
  held_.reset();
  newSourceGuard_.reset();
  pulseLockGuard_.reset();
  levelGuard_.reset();
  registry_.dropDevices();
  scheduleRetry();
  if (!startupDone_) finishStartup();
  if (wasLoaded) {
    lossUnseen_ = true;
    notifyDeviceList();
  }
}

void PulseConnection::startOperation(pa_operation* operation, const char* call) {
  // Replies arrive in the order of the requests; nothing waits for these.
  if (operation != nullptr)
    pa_operation_unref(operation);
  else
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning, notSentText(context_, call));
}

void PulseConnection::onSubscribed(pa_context* context, int success, void* self) {
  if (context != connection(self).context_ || success != 0) return;
  diagnose(DiagnosticArea::audio, DiagnosticLevel::warning, failedText(context, "pa_context_subscribe"));
}

void PulseConnection::fetchSource(uint32_t index, bool afterChange, FetchFor purpose) {
  if (context_ == nullptr || !ready_) return;
  PendingFetch& pending = fetches_.emplace_back(PendingFetch{this, held_.fetchIssued(index, afterChange), purpose, {}});
  pa_operation* operation =
      pa_context_get_source_info_by_index(context_, index, &PulseConnection::onSourceInfo, &pending);
  if (operation == nullptr) {
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning,
             notSentText(context_, "pa_context_get_source_info_by_index") + " (source #" + std::to_string(index) + ")");
    held_.fetchAnswered(pending.fetch, nullptr);
    fetches_.pop_back();
    if (purpose == FetchFor::NewSourceMute) newSourceGuard_.infoBeforeMute(index, nullptr);
    if (purpose == FetchFor::LockMute) pulseLockGuard_.readBeforeMute(index, true);
    return;
  }
  pa_operation_unref(operation);
}

pa_operation* PulseConnection::sendMute(uint32_t index, bool mute, MuteCompletion completion, AudioObjectID id,
                                        bool guardRelease) {
  if (context_ == nullptr || !ready_) return nullptr;
  // Reads answer from the held state again only once a fetch sent after this
  // write is in.
  held_.writeIssued(index);
  PendingMute& pending = mutes_.emplace_back(PendingMute{this, index, mute, std::move(completion), id, guardRelease});
  pa_operation* operation =
      pa_context_set_source_mute_by_index(context_, index, mute ? 1 : 0, &PulseConnection::onMuteAnswered, &pending);
  if (operation == nullptr) {
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning,
             notSentText(context_, "pa_context_set_source_mute_by_index") + " (source #" + std::to_string(index) + ")");
    mutes_.pop_back();
  }
  return operation;
}

void PulseConnection::newSourceGuardMute(uint32_t index, bool mute) {
  const auto answered = [](PulseConnection& c, const PendingMute& write, bool accepted) {
    // A source whose mute came back while it was in the guard's charge is given back.
    if (write.mute && c.newSourceGuard_.muteAnswered(write.index, accepted)) c.newSourceGuardMute(write.index, false);
    c.acknowledgeMute(write, accepted, false);
  };
  if (pa_operation* operation = sendMute(index, mute, answered, kAudioObjectUnknown, !mute))
    pa_operation_unref(operation);
}

void PulseConnection::lockGuardMute(uint32_t index) {
  const auto answered = [](PulseConnection& c, const PendingMute& write, bool accepted) {
    const uint32_t source = write.index;
    const bool remuted = c.pulseLockGuard_.muteAnswered(source, accepted);
    const std::optional<AudioObjectID> id = c.acknowledgeMute(write, accepted, remuted);
    if (remuted && id && c.held_.loaded() && !c.nativeCovers(source))
      c.registry_.notifyAbout(*id, kAudioObjectSystemObject,
                              {kAudioHardwarePropertyRemuted, kAudioObjectPropertyScopeGlobal, 0});
    // A lock mute the server refused may leave the source open: the program's own
    // enforcement looks, as it would at any unmute.
    if (!accepted && id && c.held_.loaded()) c.registry_.notify(*id, SourceProperties::kMute);
    // What changed while the mute was on its way is looked at now, in this turn.
    if (!c.pulseLockGuard_.muteInFlight(source) && c.pulseLockGuard_.takeChangedMeanwhile(source) &&
        !c.lockOnChange(source))
      c.fetchSource(source, true);
  };
  if (pa_operation* operation = sendMute(index, true, answered)) {
    pulseLockGuard_.muteSent(index);
    pa_operation_unref(operation);
  }
}

std::optional<AudioObjectID> PulseConnection::acknowledgeMute(const PendingMute& answered, bool accepted,
                                                              bool remuted) {
  const std::optional<AudioObjectID> id =
      answered.id != kAudioObjectUnknown ? std::optional<AudioObjectID>(answered.id) : held_.idAt(answered.index);
  if (accepted && id) {
    HeldSources::Update update = held_.writeAcknowledged(answered.index, *id, answered.mute);
    // The re-mute's report stands for the mute going back to 1.
    if (remuted)
      std::erase_if(update.changes,
                    [](const HeldSources::Change& change) { return change.address == SourceProperties::kMute; });
    publish(update);
  }
  return id;
}

bool PulseConnection::lockOnChange(uint32_t index) {
  const SourceSnapshot* info = held_.infoAt(index);
  if (info == nullptr || info->isMonitor || !pulseLockGuard_.mutesOnChange(index, info->name)) return false;
  if (pulseLockGuard_.muteInFlight(index)) {
    pulseLockGuard_.changedMeanwhile(index);
    return true;
  }
  fetchSource(index, true, FetchFor::LockMute);
  lockGuardMute(index);
  return true;
}

void PulseConnection::lockAnswered(uint32_t index, const SourceSnapshot* info) {
  pulseLockGuard_.readBeforeMute(index, info == nullptr || info->mute);
  // A source muted already: the mute changes nothing, so no event brings the
  // state after it, and reads would make round trips until something did.
  if (info != nullptr && info->mute) fetchSource(index, false);
}

// On the pulse thread, in the acknowledgement, before any later event of the source.
void PulseConnection::onMuteAnswered(pa_context* context, int success, void* data) {
  auto* pending = static_cast<PendingMute*>(data);
  PulseConnection& c = *pending->owner;
  if (context != c.context_) return;
  const PendingMute answered = std::move(*pending);
  forget(c.mutes_, pending);
  if (success == 0)
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning, refusalText(context, answered.index, answered.mute));
  answered.completion(c, answered, success != 0);
  // Wakes a rule change waiting for its releases, and a program's write.
  pa_threaded_mainloop_signal(c.mainloop_, 0);
}

void PulseConnection::probeAnswered(uint32_t index, const SourceSnapshot* info) {
  newSourceGuard_.infoBeforeMute(index, info);
  // A source that came muted: the guard's mute changed nothing, so no event
  // brings the state after it.
  if (info != nullptr && info->mute) fetchSource(index, false);
}

bool PulseConnection::releasesPending() const {
  if (newSourceGuard_.releaseDue()) return true;
  return std::any_of(mutes_.begin(), mutes_.end(), [](const PendingMute& write) { return write.guardRelease; });
}

void PulseConnection::setNewDeviceRule(NewDeviceRule rule, bool wait) {
  std::vector<pa_operation*> releases;
  for (uint32_t index : newSourceGuard_.setRule(std::move(rule)))
    if (pa_operation* operation = sendMute(
            index, false,
            [](PulseConnection& c, const PendingMute& write, bool accepted) {
              c.acknowledgeMute(write, accepted, false);
            },
            kAudioObjectUnknown, true))
      releases.push_back(operation);
  for (pa_operation* release : releases) {
    if (wait)
      this->wait(release);
    else
      pa_operation_unref(release);
  }
  // Others go once their mute is answered.
  while (wait && ready_ && releasesPending()) pa_threaded_mainloop_wait(mainloop_);
}

PulseConnection::Answer PulseConnection::listDevices(std::vector<AudioObjectID>& devices) {
  struct Read {
    PulseConnection& connection;
    std::vector<std::pair<uint32_t, AudioObjectID>> devices;
    bool failed = false;
  } read{*this, {}};
  // In the reply, on the pulse thread: the id is the one the held state gives the object.
  const auto collect = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    auto& read = *static_cast<Read*>(data);
    if (eol < 0) read.failed = true;
    if (eol != 0 || info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX) return;
    if (auto id = read.connection.deviceListed(SourceSnapshot::fromInfo(*info)))
      read.devices.emplace_back(info->index, *id);
  };
  pa_context* context = readyContext();
  if (context == nullptr) return Answer::ServerGone;
  if (!wait(pa_context_get_source_info_list(context, collect, &read)))
    return readyContext() != nullptr ? Answer::Failed : Answer::ServerGone;
  if (read.failed) return Answer::Failed;
  std::sort(read.devices.begin(), read.devices.end());
  for (const auto& [index, id] : read.devices) devices.push_back(id);
  return Answer::Done;
}

PulseConnection::SourceRead PulseConnection::readSource(uint32_t index, bool withStreams) {
  struct Streams {
    bool failed = false;
    std::vector<SourceOutputTracker::Output> outputs;
  } streams;
  SourceRead read;
  pa_context* context = readyContext();
  if (context == nullptr) return read;
  const auto collectSource = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    if (eol != 0 || info == nullptr) return;
    static_cast<std::optional<SourceSnapshot>*>(data)->emplace(SourceSnapshot::fromInfo(*info));
  };
  const auto collectStreams = [](pa_context*, const pa_source_output_info* info, int eol, void* data) {
    auto& streams = *static_cast<Streams*>(data);
    if (eol < 0) streams.failed = true;
    if (eol != 0 || info == nullptr) return;
    streams.outputs.push_back(SourceOutputTracker::fromInfo(*info));
  };
  pa_operation* sourceOp = pa_context_get_source_info_by_index(context, index, collectSource, &read.source);
  pa_operation* streamsOp =
      withStreams ? pa_context_get_source_output_info_list(context, collectStreams, &streams) : nullptr;
  read.done = wait(sourceOp);
  read.streamsAnswered = wait(streamsOp) && !streams.failed;
  read.streams = std::move(streams.outputs);
  return read;
}

PulseConnection::WriteResult PulseConnection::writeMute(uint32_t index, AudioObjectID id, bool mute) {
  pa_context* context = readyContext();
  if (context == nullptr) return WriteResult::Lost;
  // The source is the program's from here on, no longer the new-source guard's,
  // and an unmute is the program's to make.
  newSourceGuard_.claimed(index);
  pulseLockGuard_.programWrites(index, mute);
  if (!mute) {
    // Not while a mute of the lock guard is still being applied: the server
    // could drop the unmute as matching the state it last saw.
    const uint64_t started = generation_;
    while (ready_ && pulseLockGuard_.muteInFlight(index)) pa_threaded_mainloop_wait(mainloop_);
    // The server, or the source, may have gone meanwhile.
    if (readyContext() == nullptr || generation_ != started || held_.indexOf(id) != index)
      return WriteResult::NoSuchSource;
  }
  bool accepted = false;
  pa_operation* operation = sendMute(
      index, mute,
      [&accepted](PulseConnection& c, const PendingMute& write, bool took) {
        accepted = took;
        c.acknowledgeMute(write, took, false);
      },
      id);
  if (operation == nullptr) return WriteResult::Lost;
  // The held state answers reads of this source again once the answer to a request
  // sent after the write is in. A write that changes the mute brings the server's
  // change event, whose fetch is such a request; one that changes nothing (as far
  // as the held state knows) brings no event, so it is followed by a fetch of its own.
  if (!held_.expectsChange(index, mute)) fetchSource(index, false);
  if (!wait(operation)) return WriteResult::Lost;
  if (accepted) return WriteResult::Accepted;
  const bool gone = pa_context_errno(context) == PA_ERR_NOENTITY;
  // A refused write brings no event either: fetched anew, reads are cheap again.
  fetchSource(index, false);
  return gone ? WriteResult::NoSuchSource : WriteResult::Refused;
}

pa_operation* PulseConnection::sendVolume(uint32_t index, const std::vector<uint32_t>& volumes, bool byGuard,
                                          AudioObjectID id, bool* accepted) {
  if (context_ == nullptr || !ready_ || volumes.empty() || volumes.size() > PA_CHANNELS_MAX) return nullptr;
  pa_cvolume volume{};
  volume.channels = static_cast<uint8_t>(volumes.size());
  for (std::size_t i = 0; i < volumes.size(); ++i) volume.values[i] = volumes[i];
  held_.writeIssued(index);
  PendingVolume& pending = volumes_.emplace_back(PendingVolume{this, index, byGuard, id, accepted});
  pa_operation* operation =
      pa_context_set_source_volume_by_index(context_, index, &volume, &PulseConnection::onVolumeAnswered, &pending);
  if (operation == nullptr)
    volumes_.pop_back();
  else if (byGuard)
    levelGuard_.setBackSent(index);
  return operation;
}

void PulseConnection::holdLevel(const SourceSnapshot& info) {
  if (const std::optional<std::vector<uint32_t>> level = levelGuard_.setBackFor(info))
    if (pa_operation* operation = sendVolume(info.index, *level, true)) pa_operation_unref(operation);
}

void PulseConnection::onVolumeAnswered(pa_context* context, int success, void* data) {
  auto* pending = static_cast<PendingVolume*>(data);
  PulseConnection& c = *pending->owner;
  if (context != c.context_) return;
  const PendingVolume answered = *pending;
  forget(c.volumes_, pending);
  if (success == 0)
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning,
             "the server refused a volume of source " + std::to_string(answered.index) + ": " +
                 pa_strerror(pa_context_errno(context)));
  if (!answered.byGuard) {
    *answered.accepted = success != 0;
  } else {
    const bool restored = c.levelGuard_.setBackAnswered(answered.index, success != 0);
    const std::optional<AudioObjectID> id = c.held_.idAt(answered.index);
    if (restored && id && c.held_.loaded())
      c.registry_.notifyAbout(*id, kAudioObjectSystemObject,
                              {kAudioHardwarePropertyLevelRestored, kAudioObjectPropertyScopeGlobal, 0});
    // What changed while the set-back was on its way is looked at now.
    if (!c.levelGuard_.setBackInFlight(answered.index) && c.levelGuard_.takeChangedMeanwhile(answered.index))
      c.fetchSource(answered.index, true);
  }
  pa_threaded_mainloop_signal(c.mainloop_, 0);
}

PulseConnection::WriteResult PulseConnection::writeVolume(uint32_t index, AudioObjectID id,
                                                          const std::vector<uint32_t>& volumes) {
  pa_context* context = readyContext();
  if (context == nullptr) return WriteResult::Lost;
  bool accepted = false;
  pa_operation* operation = sendVolume(index, volumes, false, id, &accepted);
  if (operation == nullptr) return WriteResult::Refused;
  // A write that changes nothing brings no event, and so no fetch after it:
  // reads are answered from the held state again once this one is in.
  const SourceSnapshot* info = held_.infoAt(index);
  if (info == nullptr || info->channelVolumes == volumes) fetchSource(index, false);
  if (!wait(operation)) return WriteResult::Lost;
  if (accepted) return WriteResult::Accepted;
  const bool gone = pa_context_errno(context) == PA_ERR_NOENTITY;
  fetchSource(index, false);
  return gone ? WriteResult::NoSuchSource : WriteResult::Refused;
}

void PulseConnection::fetchList(bool initial) {
  if (context_ == nullptr) return;
  PendingList& pending = lists_.emplace_back(PendingList{this, held_.listIssued(), initial, {}});
  pa_operation* operation = pa_context_get_source_info_list(context_, &PulseConnection::onSourceList, &pending);
  if (operation == nullptr) {
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning, notSentText(context_, "pa_context_get_source_info_list"));
    held_.listFailed();
    lists_.pop_back();
    return;
  }
  pa_operation_unref(operation);
}

void PulseConnection::notifyDeviceList() {
  registry_.notify(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0});
}

void PulseConnection::publish(const HeldSources::Update& update) {
  for (AudioObjectID id : update.gone) registry_.dropObject(id);
  if (!held_.loaded()) return;
  if (update.listChanged) notifyDeviceList();
  for (const HeldSources::Change& change : update.changes) registry_.notify(change.id, change.address);
}

std::optional<AudioObjectID> PulseConnection::deviceListed(const SourceSnapshot& info) {
  HeldSources::Update update;
  const std::optional<AudioObjectID> id = held_.listed(info, update);
  publish(update);
  return id;
}

void PulseConnection::onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_) return;
  const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SOURCE:
      if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        c.sourceRemoved(index);
      } else if (c.unseen(index) && c.newSourceGuard_.mutesAnnounced(index)) {
        // The mute goes out in this very turn, with the fetch that tells what the
        // source was just ahead of it. A server may report a change of a new
        // source before the source itself: whichever comes first counts.
        c.fetchSource(index, true, FetchFor::NewSourceMute);
        c.newSourceGuardMute(index, true);
      } else if (kind == PA_SUBSCRIPTION_EVENT_CHANGE && c.lockOnChange(index)) {
        // Sent in this turn too; the fetch ahead of the mute tells whether it
        // undid an unmute.
      } else if (kind == PA_SUBSCRIPTION_EVENT_NEW || !c.held_.isMonitor(index)) {
        c.fetchSource(index, true);
      }
      break;
    case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
      // A stream that appears, moves or goes may change its source's running state.
      // On some servers the first info of a new stream names no source yet; its
      // later change event does.
      if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        c.runningMayHaveChanged(c.outputs_.remove(index));
      } else {
        c.held_.outputsFetchIssued();
        c.startOperation(pa_context_get_source_output_info(context, index, &PulseConnection::onOutputInfo, self),
                         "pa_context_get_source_output_info");
      }
      break;
    case PA_SUBSCRIPTION_EVENT_CLIENT:
      if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
        c.outputs_.clientRemoved(index);
      else
        c.startOperation(pa_context_get_client_info(context, index, &PulseConnection::onClientInfo, self),
                         "pa_context_get_client_info");
      break;
    case PA_SUBSCRIPTION_EVENT_CARD:
    case PA_SUBSCRIPTION_EVENT_SERVER:
      // A profile switch or a server change can rework ports and sources at once.
      c.fetchList(false);
      break;
    default:
      break;
  }
}

void PulseConnection::onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* data) {
  auto* pending = static_cast<PendingFetch*>(data);
  PulseConnection& c = *pending->owner;
  if (context != c.context_) return;
  if (eol == 0) {
    if (info != nullptr) pending->info = SourceSnapshot::fromInfo(*info);
    return;
  }
  // A source that went before its info was sent is no failure: its removal follows.
  if (eol < 0 && pa_context_errno(context) != PA_ERR_NOENTITY)
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning,
             failedText(context, "pa_context_get_source_info_by_index") + " (source #" +
                 std::to_string(pending->fetch.index) + ")");
  const SourceSnapshot* answered = pending->info ? &*pending->info : nullptr;
  if (pending->purpose == FetchFor::NewSourceMute) c.probeAnswered(pending->fetch.index, answered);
  if (pending->purpose == FetchFor::LockMute) c.lockAnswered(pending->fetch.index, answered);
  HeldSources::Update update = c.held_.fetchAnswered(pending->fetch, answered);
  // An unmute the lock guard's mute, sent right behind this fetch, undoes: the
  // program hears of it as the guard's report once that mute took, or on the
  // mute address if it did not. A storm of unmutes must not become a storm of
  // work for the program's thread.
  if (pending->purpose == FetchFor::LockMute && answered != nullptr && !answered->mute)
    std::erase_if(update.changes,
                  [](const HeldSources::Change& change) { return change.address == SourceProperties::kMute; });
  // Sent ahead of the listeners, so that what they read is the level set back.
  if (answered != nullptr) c.holdLevel(*answered);
  forget(c.fetches_, pending);
  c.publish(update);
}

void PulseConnection::onSourceList(pa_context* context, const pa_source_info* info, int eol, void* data) {
  auto* pending = static_cast<PendingList*>(data);
  PulseConnection& c = *pending->owner;
  if (context != c.context_) return;
  if (eol == 0) {
    if (info == nullptr) return;
    pending->listing.push_back(SourceSnapshot::fromInfo(*info));
    // A new server's sources are muted as they are listed, under the rule.
    const SourceSnapshot& listed = pending->listing.back();
    if (pending->initial && c.newSourceGuard_.mutesListed(listed)) {
      c.newSourceGuardMute(info->index, true);
    } else if (pending->initial && !listed.isMonitor && !listed.mute &&
               c.pulseLockGuard_.mutesOnChange(listed.index, listed.name)) {
      // A locked microphone of a new server; the program never saw it unmuted
      // by anyone, so there is nothing to report.
      c.lockGuardMute(info->index);
    }
    return;
  }
  c.listAnswered(*pending, eol < 0);
  forget(c.lists_, pending);
}

void PulseConnection::listAnswered(PendingList& list, bool failed) {
  if (failed) {
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning, failedText(context_, "pa_context_get_source_info_list"));
    held_.listFailed();
    return;
  }
  // The first list only fills the held state; the device-list call comes once the
  // streams are in too.
  const HeldSources::Update update = held_.listAnswered(list.stamp, list.listing, !list.initial);
  if (!list.initial) publish(update);
}

void PulseConnection::onInitialOutputList(pa_context* context, const pa_source_output_info* info, int eol, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_) return;
  if (eol == 0) {
    if (info != nullptr) c.outputs_.update(info->index, SourceOutputTracker::fromInfo(*info));
    return;
  }
  // Without the streams the running state is unknown: it is never answered from
  // the held state on this connection, always by a round trip.
  if (eol < 0) c.held_.outputsFetchIssued();
  c.held_.setLoaded();
  if (!c.startupDone_) c.finishStartup();
  // Whoever listens to the device list finds the devices of this server anew.
  c.notifyDeviceList();
}

void PulseConnection::onOutputInfo(pa_context* context, const pa_source_output_info* info, int eol, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_) return;
  if (eol == 0) {
    // A stream that went before its info could be read is left to its remove event.
    if (info != nullptr) {
      // A client that connected just before its stream may not be known yet: its
      // answer comes after this stream's, and the stream's users are told then.
      if (info->client != PA_INVALID_INDEX && !c.outputs_.knowsClient(info->client)) {
        pa_operation* operation =
            pa_context_get_client_info(context, info->client, &PulseConnection::onStreamClientInfo, self);
        if (operation != nullptr) {
          ++c.streamClientFetches_;
          c.held_.outputsFetchIssued();
          pa_operation_unref(operation);
        }
      }
      const std::vector<uint32_t> affected = c.outputs_.update(info->index, SourceOutputTracker::fromInfo(*info));
      c.runningAffected_.insert(c.runningAffected_.end(), affected.begin(), affected.end());
    }
    return;
  }
  // Called once the fetch no longer counts as outstanding, so a listener reads the
  // state it was called for.
  c.held_.outputsFetchAnswered();
  if (c.streamClientFetches_ > 0) return;
  std::vector<uint32_t> affected;
  affected.swap(c.runningAffected_);
  c.runningMayHaveChanged(affected);
}

void PulseConnection::onClientInfo(pa_context* context, const pa_client_info* info, int eol, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_ || eol != 0 || info == nullptr) return;
  c.runningMayHaveChanged(c.outputs_.clientChanged(info->index, ApplicationProperties::of(info->proplist)));
}

void PulseConnection::onStreamClientInfo(pa_context* context, const pa_client_info* info, int eol, void* self) {
  PulseConnection& c = connection(self);
  if (context != c.context_) return;
  if (eol == 0) {
    if (info != nullptr) {
      const std::vector<uint32_t> affected =
          c.outputs_.clientChanged(info->index, ApplicationProperties::of(info->proplist));
      c.runningAffected_.insert(c.runningAffected_.end(), affected.begin(), affected.end());
    }
    return;
  }
  c.held_.outputsFetchAnswered();
  if (c.streamClientFetches_ > 0) --c.streamClientFetches_;
  if (c.streamClientFetches_ > 0) return;
  std::vector<uint32_t> affected;
  affected.swap(c.runningAffected_);
  c.runningMayHaveChanged(affected);
}

void PulseConnection::sourceRemoved(uint32_t index) {
  newSourceGuard_.removed(index);
  pulseLockGuard_.removed(index);
  levelGuard_.removed(index);
  publish(held_.removed(index));
}

void PulseConnection::runningMayHaveChanged(const std::vector<uint32_t>& sources) {
  for (uint32_t index : sources) {
    const std::optional<HeldSources::Change> change = held_.runningMayHaveChanged(index);
    if (change && held_.loaded()) registry_.notify(change->id, change->address);
  }
}

}  // namespace hushgate::pulse

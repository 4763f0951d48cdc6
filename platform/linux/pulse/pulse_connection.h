#pragma once

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/pulse/held_sources.h"
#include "platform/linux/pulse/level_guard.h"
#include "platform/linux/pulse/listener_registry.h"
#include "platform/linux/pulse/lock_guard.h"
#include "platform/linux/pulse/new_source_guard.h"
#include "platform/linux/pulse/pipewire_lock_guard.h"
#include "platform/linux/pulse/server_socket_watch.h"
#include "platform/linux/pulse/source_output_tracker.h"
#include "platform/linux/pulse/source_snapshot.h"

namespace hushgate::pulse {

// The connection to the sound server: a threaded mainloop, one context at a time,
// the server's events turned into held state (see HeldSources) and listener calls.
// A new context is tried as soon as the server's socket appears, and every 250 ms
// while the server is away. Everything but the public calls runs on the pulse thread.
class PulseConnection {
 public:
  explicit PulseConnection(ListenerRegistry& registry);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Holds the mainloop lock for a synchronous round trip.
  class Lock {
   public:
    explicit Lock(PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* mainloop_;
  };

  // The calls below need the lock, except onPulseThread.
  bool onPulseThread() const;
  // Whether a server is connected now.
  bool connected() const { return readyContext() != nullptr; }

  // Round trips of a caller that is not on the pulse thread: each sends its
  // requests and waits, the pulse thread running meanwhile.
  enum class Answer { Done, Failed, ServerGone };
  // The sources that are not monitors, in index order, with their ids.
  Answer listDevices(std::vector<AudioObjectID>& devices);
  struct SourceRead {
    bool done = false;  // the server answered the source's request
    std::optional<SourceSnapshot> source;
    bool streamsAnswered = false;  // when asked for, the server listed its streams
    std::vector<SourceOutputTracker::Output> streams;
  };
  // The source at the index and, with `withStreams`, the server's streams, in one
  // round trip: both requests go out before waiting.
  SourceRead readSource(uint32_t index, bool withStreams);
  // Lost: the server did not answer the write (it went meanwhile).
  enum class WriteResult { Accepted, NoSuchSource, Refused, Lost };
  // The program's mute write, on the write path every mute takes; returns once
  // the server acknowledged it, so a read that follows sees it.
  WriteResult writeMute(uint32_t index, AudioObjectID id, bool mute);
  // The native guard, told of the program's write to a source's node before
  // writeMute, and without the lock: it may wait for its own answers, while the
  // pulse thread goes on carrying out the lock rule for every other source.
  PipewireLockGuard& pipewireLockGuard() { return *pipewireLockGuard_; }
  // The program's write of every channel's volume (raw), acknowledged as a mute is.
  WriteResult writeVolume(uint32_t index, AudioObjectID id, const std::vector<uint32_t>& volumes);
  // What the pulse thread holds of the server's sources.
  const HeldSources& held() const { return held_; }
  // What it holds of the server's capture streams and their clients.
  const SourceOutputTracker& outputs() const { return outputs_; }
  // Why a fetch is sent: for the held state alone, or just ahead of a mute of one
  // of the guards, whose answer tells what the source was before it.
  enum class FetchFor { State, NewSourceMute, LockMute };
  // Asks the server for the source's state, into the held state, without waiting.
  void fetchSource(uint32_t index, bool afterChange, FetchFor purpose = FetchFor::State);
  // Carried out on the pulse thread and, where the server is PipeWire, by the
  // native guard beside it, which also sees what pulse clients cannot (soft mute).
  void setLockRule(LockRule rule);
  // Carried out on the pulse thread (see LevelGuard).
  // Carried out on the pulse thread (see LevelGuard) and, where the server is
  // PipeWire, by the native guard beside it.
  void setLevelRule(LevelRule rule);
  // Hands the new-source guard a new rule; the sources it releases get their mute
  // back. With `wait` (not on the pulse thread) it returns once they have it.
  void setNewDeviceRule(NewDeviceRule rule, bool wait);
  // True once after the server went away while devices were listed. The list
  // must be read empty at least once after such a loss, even when a new server
  // is already back, so that a reader sees every device of the old server go
  // before it sees the new server's, whose listeners are not registered yet. When
  // the new server's devices are already loaded, the device-list listeners are
  // called again so the reader finds them.
  bool takeUnseenLoss();
  bool lossUnseen() const { return lossUnseen_; }
  // Ends the pulse thread: no listener proc runs after this returns. Calls
  // made afterwards fail.
  void stopThread();

 private:
  struct PendingFetch {
    PulseConnection* owner;
    HeldSources::Fetch fetch;
    FetchFor purpose;
    std::optional<SourceSnapshot> info;
  };
  // A mute on its way: every one goes out on the same path (sendMute) and
  // carries what its answer means to whoever sent it.
  struct PendingMute;
  // Called on the pulse thread in the acknowledgement, with whether the server
  // took the write; it records the answer (acknowledgeMute) as its sender needs.
  using MuteCompletion = std::function<void(PulseConnection& connection, const PendingMute& answered, bool accepted)>;
  struct PendingMute {
    PulseConnection* owner;
    uint32_t index;
    bool mute;
    MuteCompletion completion;
    AudioObjectID id;   // the program's: the object it wrote to; else unknown
    bool guardRelease;  // the new-source guard giving a source back
  };
  struct PendingVolume {
    PulseConnection* owner;
    uint32_t index;
    bool byGuard;      // a set-back of the level guard, else the program's write
    AudioObjectID id;  // the program's: the object it wrote to
    bool* accepted;    // the program's: where the answer goes
  };
  struct PendingList {
    PulseConnection* owner;
    uint64_t stamp;
    bool initial;
    std::vector<SourceSnapshot> listing;
  };

  static void onStart(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void onNotifyDeviceList(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void onStartupDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void onSocketEvent(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self);
  static void onContextState(pa_context* context, void* self);
  static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
  static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* pending);
  static void onSourceList(pa_context* context, const pa_source_info* info, int eol, void* pending);
  static void onInitialOutputList(pa_context* context, const pa_source_output_info* info, int eol, void* self);
  static void onOutputInfo(pa_context* context, const pa_source_output_info* info, int eol, void* self);
  static void onClientInfo(pa_context* context, const pa_client_info* info, int eol, void* self);
  static void onStreamClientInfo(pa_context* context, const pa_client_info* info, int eol, void* self);
  static void onMuteAnswered(pa_context* context, int success, void* pending);
  static void onVolumeAnswered(pa_context* context, int success, void* pending);
  static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
  static void onNativeReports(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self);

  // On the native guard's thread: queues the report for the pulse thread, which
  // alone knows the ids.
  void nativeRestored(const std::string& name, const std::string& serial, uint32_t selector);
  // Whether the native guard reports the source's undone unmutes itself: a lock
  // mute of the pulse side that undid the same unmute is then not reported twice.
  bool nativeCovers(uint32_t index) const;

  void connect();
  void dropContext();
  void contextLost();
  void contextReady();
  void scheduleRetry();
  void finishStartup();
  void fetchList(bool initial);
  void listAnswered(PendingList& list, bool failed);
  void sourceRemoved(uint32_t index);
  // No id was given to the source, nor was it asked about yet.
  bool unseen(uint32_t index) const {
    return !held_.idAt(index) && !held_.isMonitor(index) && !held_.fetchPending(index) &&
           !newSourceGuard_.inCharge(index);
  }
  // The context while it is connected, else null.
  pa_context* readyContext() const;
  // Waits (the pulse thread runs meanwhile) until the operation finished and drops
  // it; false when there was none or the server went away first. Not on the pulse thread.
  bool wait(pa_operation* operation);
  // The one write path of the source's mute; the operation, still referenced, or null.
  pa_operation* sendMute(uint32_t index, bool mute, MuteCompletion completion, AudioObjectID id = kAudioObjectUnknown,
                         bool guardRelease = false);
  // The held state takes in an answered mute and the program hears of it; the
  // id it was about (the program's own, else the one held at the index), if any.
  // `remuted`: the change stands for a re-mute, reported on its own address.
  std::optional<AudioObjectID> acknowledgeMute(const PendingMute& answered, bool accepted, bool remuted);
  // The one write path of the source's volume; the operation, still referenced, or null.
  pa_operation* sendVolume(uint32_t index, const std::vector<uint32_t>& volumes, bool byGuard,
                           AudioObjectID id = kAudioObjectUnknown, bool* accepted = nullptr);
  // A fetch answered: a held source whose level moved is set back in this turn.
  void holdLevel(const SourceSnapshot& info);
  // The guards' writes, sent without waiting; each answer goes to its guard.
  void newSourceGuardMute(uint32_t index, bool mute);
  void lockGuardMute(uint32_t index);
  // Some source still waits for its release, or its release for an answer.
  bool releasesPending() const;
  // A device in a list a reader asked for itself; its id.
  std::optional<AudioObjectID> deviceListed(const SourceSnapshot& info);
  // A change event of a source the lock rule covers: the fetch and the mute go out
  // together. False when the rule does not cover it.
  bool lockOnChange(uint32_t index);
  void lockAnswered(uint32_t index, const SourceSnapshot* info);
  // The probe's answer: what the guard learns of the source.
  void probeAnswered(uint32_t index, const SourceSnapshot* info);
  void runningMayHaveChanged(const std::vector<uint32_t>& sources);
  // Applies nothing itself: calls the listeners for what the held state took in.
  void publish(const HeldSources::Update& update);
  void notifyDeviceList();
  // A request nothing waits for; one that cannot be sent is said, naming `call`.
  void startOperation(pa_operation* operation, const char* call);
  static void onSubscribed(pa_context* context, int success, void* self);
  pa_time_event* timer(uint64_t delayUsec, pa_time_event_cb_t callback);

  ListenerRegistry& registry_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_mainloop_api* api_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* startTimer_ = nullptr;
  pa_time_event* retryTimer_ = nullptr;
  pa_time_event* deadlineTimer_ = nullptr;
  pa_io_event* socketEvent_ = nullptr;
  std::unique_ptr<ServerSocketWatch> socketWatch_;
  // Retries left at the short delay: a socket that just appeared may not listen yet.
  int quickRetries_ = 0;
  bool ready_ = false;
  bool startupDone_ = false;
  bool lossUnseen_ = false;
  bool stopped_ = false;
  SourceOutputTracker outputs_;
  // The sources whose running state a stream's info may have changed, until its
  // fetch is complete.
  std::vector<uint32_t> runningAffected_;
  // Clients of new streams asked for: the streams' users are told once they are in,
  // named, rather than nameless first.
  int streamClientFetches_ = 0;
  HeldSources held_;
  NewSourceGuard newSourceGuard_;
  LockGuard pulseLockGuard_;
  LevelGuard levelGuard_;
  // The requests in flight of the current context; libpulse calls none of their
  // callbacks once the context failed or was dropped.
  std::list<PendingFetch> fetches_;
  std::list<PendingList> lists_;
  std::list<PendingMute> mutes_;
  std::list<PendingVolume> volumes_;
  uint64_t generation_ = 0;
  // The native guard, started once a server says it is PipeWire; its reports
  // come to the pulse thread through the eventfd.
  std::unique_ptr<PipewireLockGuard> pipewireLockGuard_;
  int reportFd_ = -1;
  pa_io_event* reportEvent_ = nullptr;
  std::mutex reportsMutex_;
  struct NativeReport {
    std::string name;
    std::string serial;
    uint32_t selector;  // what was set back: 'rmut' or 'rlvl'
  };
  std::vector<NativeReport> reports_;
};

}  // namespace hushgate::pulse

#pragma once

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/linux/pulse/listener_registry.h"
#include "platform/linux/pulse/source_output_tracker.h"
#include "platform/linux/pulse/source_snapshot.h"

namespace hushgate::pulse {

// The connection to the sound server: a threaded mainloop, one context at a time,
// a new one every 250 ms while the server is away, and the server's events turned
// into listener calls. Everything but the public calls runs on the pulse thread.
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
  // The context while it is connected, else null.
  pa_context* readyContext() const;
  // Waits (the pulse thread runs meanwhile) until the operation finished and drops
  // it; false when there was none or the server went away first. Not on the pulse thread.
  bool wait(pa_operation* operation);
  // Whether the source is a device of the last state the pulse thread saw.
  bool knowsSource(uint32_t index) const;
  // True once after the server went away while devices were listed. The list
  // must be read empty at least once after such a loss, even when a new server
  // is already back: a new server reuses source indexes, and a reader that never
  // saw the devices go would take the new ones, whose listeners were dropped,
  // for the old. When the new server's devices are already loaded, the
  // device-list listeners are called again so the reader finds them.
  bool takeUnseenLoss();
  bool lossUnseen() const { return lossUnseen_; }
  // Ends the pulse thread: no listener proc runs after this returns. Calls
  // made afterwards fail.
  void stopThread();

 private:
  struct Source {
    SourceSnapshot snapshot;
    bool inUse = false;
    std::vector<DeviceUser> users;
  };

  static void onStart(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void onNotifyDeviceList(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void onStartupDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void onContextState(pa_context* context, void* self);
  static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
  static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self);
  static void onSourceList(pa_context* context, const pa_source_info* info, int eol, void* self);
  static void onInitialSourceList(pa_context* context, const pa_source_info* info, int eol, void* self);
  static void onInitialOutputList(pa_context* context, const pa_source_output_info* info, int eol, void* self);
  static void onOutputInfo(pa_context* context, const pa_source_output_info* info, int eol, void* self);

  void connect();
  void dropContext();
  void contextLost();
  void contextReady();
  void scheduleRetry();
  void finishStartup();
  void reconcile(bool announce);
  void sourceSeen(const SourceSnapshot& snapshot, bool announce);
  void sourceRemoved(uint32_t index);
  void runningMayHaveChanged(const std::vector<uint32_t>& sources);
  void notifyDeviceList();
  void startOperation(pa_operation* operation);
  pa_time_event* timer(uint64_t delayUsec, pa_time_event_cb_t callback);

  ListenerRegistry& registry_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_mainloop_api* api_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* startTimer_ = nullptr;
  pa_time_event* retryTimer_ = nullptr;
  pa_time_event* deadlineTimer_ = nullptr;
  bool ready_ = false;
  bool loaded_ = false;
  bool startupDone_ = false;
  bool lossUnseen_ = false;
  bool stopped_ = false;
  std::map<uint32_t, Source> sources_;
  std::vector<SourceSnapshot> listing_;
  SourceOutputTracker outputs_;
};

}  // namespace hushgate::pulse

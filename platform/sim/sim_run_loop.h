#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/run_loop.h"
#include "platform/sim/call_record.h"
#include "platform/sim/manual_clock.h"

namespace hushgate::sim {

// A run loop that runs nothing by itself: the test decides when queued work and
// delayed requests run, with runPending(), advanceTo() and advanceBy(). Sleeping
// moves the manual clock and runs nothing, as a real blocked thread would.
class SimRunLoop : public RunLoop {
 public:
  struct DelayedRequest {
    const void* target = nullptr;
    double due = 0;
    double delay = 0;
    std::vector<std::string> modes;
  };

  SimRunLoop(ManualClock& clock, CallRecord& record);

  void performOnMainThread(std::function<void()> work) override;
  void performAfterDelay(const void* target, double delaySeconds, const std::vector<std::string>& modes,
                         std::function<void()> work) override;
  void cancelPerforms(const void* target) override;
  void sleepForTimeInterval(double seconds) override;

  // Runs before each main-thread work item is taken; the platform makes it wait
  // until the audio listener thread is idle, so a delivery still in flight is
  // queued before the queue is found empty.
  void setBeforeRunHook(std::function<void()> hook) { beforeRunHook_ = std::move(hook); }

  // Runs every queued main-thread item, including those queued meanwhile, until
  // none is left. Returns how many ran.
  int runPending();
  // Runs pending work, then fires every delayed request due at or before `uptime`
  // in due order (moving the clock to each due time and running pending work
  // after each), then sets the clock to `uptime`. Returns how many requests fired.
  int advanceTo(double uptime);
  int advanceBy(double seconds) { return advanceTo(clock_.now() + seconds); }
  // Moves to the earliest pending delayed request and fires it alone (then runs
  // pending work); false when none is pending.
  bool fireNextDelayed();

  // Ends the loop, as the application's terminate does: afterwards nothing runs.
  void stop() { stopped_ = true; }
  bool isStopped() const { return stopped_; }

  std::vector<DelayedRequest> pendingDelayed() const;
  std::size_t pendingMainCount() const;
  int mainThreadPerformCount() const;
  const std::vector<double>& sleeps() const { return sleeps_; }
  std::thread::id mainThreadId() const { return mainThread_; }
  bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }
  // Calls that must come from the main thread but did not.
  int offMainThreadCalls() const { return offMainThreadCalls_.load(); }

 private:
  struct Delayed {
    DelayedRequest request;
    std::uint64_t sequence = 0;
    std::function<void()> work;
  };

  bool takeMainWork(std::function<void()>& work);
  void checkMainThread();

  ManualClock& clock_;
  CallRecord& record_;
  std::thread::id mainThread_;
  std::function<void()> beforeRunHook_;

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> mainQueue_;
  int mainThreadPerforms_ = 0;

  std::vector<Delayed> delayed_;
  std::uint64_t nextSequence_ = 0;
  std::vector<double> sleeps_;
  bool stopped_ = false;
  std::atomic<int> offMainThreadCalls_ = 0;
};

}  // namespace hushgate::sim

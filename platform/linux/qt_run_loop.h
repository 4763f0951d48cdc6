#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/run_loop.h"

namespace hushgate {

// The main thread's Qt event loop. Delayed performs are single-shot Qt timers of
// one object, each remembered with its target; run-loop modes need no mapping,
// since Qt timers also fire while a menu is open.
class QtRunLoop : public RunLoop {
 public:
  QtRunLoop();
  ~QtRunLoop() override;
  QtRunLoop(const QtRunLoop&) = delete;
  QtRunLoop& operator=(const QtRunLoop&) = delete;

  void performOnMainThread(std::function<void()> work) override;
  void performAfterDelay(const void* target, double delaySeconds, const std::vector<std::string>& modes,
                         std::function<void()> work) override;
  void cancelPerforms(const void* target) override;
  void sleepForTimeInterval(double seconds) override;

  // From now on nothing queued or delayed runs any more: the program is ending.
  void shutDown();

 private:
  class TimerHost;
  struct Pending {
    const void* target;
    std::function<void()> work;
  };
  void fired(int timerId);

  // Lives on the main thread, so work queued on it runs there; its timers are
  // the delayed performs, by timer id.
  std::unique_ptr<TimerHost> context_;
  std::atomic<bool> stopped_{false};
  std::unordered_map<int, Pending> pending_;
};

}  // namespace hushgate
